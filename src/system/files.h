#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/error.h"

namespace tambrix {

// A file open for reading, as the platform names it (a descriptor, a handle).
using FileId = std::intptr_t;
inline constexpr FileId no_file = -1;

struct OpenedFile {
    FileId file = no_file;
    std::int64_t size = 0;  // its length as of opening
    SystemError error;      // why it did not open, when `file` is no_file
};

struct ReadResult {
    std::size_t count = 0;  // 0 at the end of the file
    bool failed = false;
    SystemError error;  // why, when it failed
};

enum class ReplaceResult {
    ok,
    cannot_open,   // no file could have been made under that name
    cannot_write,  // the file could not be written out; the old one, if any, is untouched
};

struct Replacement {
    ReplaceResult result = ReplaceResult::ok;
    SystemError error;  // the failing call's reason, when the result is not ok
};

// What a run does with files, in the run's terms rather than one platform's calls, so that
// a second platform is one more implementation of this, and a test can stand in for it.
class Files {
public:
    Files() = default;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    virtual ~Files() = default;

    // Opens the regular file at `path` for reading. Only a regular file opens: a pipe or a
    // device would never end, and opening one must not wait for a writer.
    virtual OpenedFile open_to_read(const char* path) = 0;
    // Up to `size` bytes from `offset` on; an interrupted read is retried.
    virtual ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) = 0;
    virtual void close_file(FileId file) = 0;
    // Replaces the file at `path` by `bytes` as a whole or not at all: a crash, a full disk
    // or a signal part way leaves the old file as it was and no temporary file behind. A
    // name that is a symbolic link stays one: the file it points at is what is replaced.
    virtual Replacement replace(const std::string& path, std::string_view bytes) = 0;
};

// The files of the platform the program was built for.
std::unique_ptr<Files> platform_files();

}  // namespace tambrix
