#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "system/files.h"

namespace tambrix {

// Where a log that can only be read from its start on comes from: each call fills up to
// `size` bytes, 0 at its end.
using LogSource = std::function<ReadResult(char* data, std::size_t size)>;

// Such a log as the files a CallersLog reads: one file, of any name, whose bytes come from
// the source as the reader asks for them, front to back. The reader may ask again for what
// lies after the start of its last read, never for anything before it.
class StreamFiles final : public Files {
public:
    explicit StreamFiles(LogSource source) : source_(std::move(source)) {}

    OpenedFile open_to_read(FolderId folder, const std::string& name) override;
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override;
    void close_file(FileId /*file*/) override {}

    // Nothing else is asked of it.
    OpenedFolder open_folder(FolderId /*from*/, const std::string& /*path*/) override { return {}; }
    void close_folder(FolderId /*folder*/) override {}
    std::optional<FileIdentity> identity_of_standard(int /*stream*/) override { return std::nullopt; }
    LookUp look_up(FolderId /*folder*/, const std::string& /*name*/) override { return {}; }
    Replacement replace(FolderId /*folder*/, const std::string& /*name*/, std::string_view /*bytes*/,
                        std::span<const FileIdentity> /*keep*/) override {
        return {ReplaceResult::cannot_open, {}};
    }
    Replacement stream(FolderId /*folder*/, const std::string& /*name*/, std::string_view /*bytes*/) override {
        return {ReplaceResult::cannot_open, {}};
    }
    std::vector<std::string> names_in_folder(FolderId /*folder*/) override { return {}; }

private:
    LogSource source_;
    std::vector<char> held_;  // the bytes from `start_` on that the source has given
    std::int64_t start_ = 0;  // the offset of held_[0]
    bool ended_ = false;
};

// A stream's bytes, as a LogSource.
LogSource source_of(std::istream& in);

// The two bytes every gzip member begins with.
inline constexpr unsigned char gzip_magic[2] = {0x1F, 0x8B};

// The text of the gzip file `file` (every member, one after the other), open in `files`.
// A read that fails, or data that is no gzip, fails the read with `error` saying so.
LogSource gunzip(Files& files, FileId file);

}  // namespace tambrix
