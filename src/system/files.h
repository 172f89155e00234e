#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/error.h"

namespace tambrix {

// A file open for reading, as the platform names it (a descriptor, a handle).
using FileId = std::intptr_t;
inline constexpr FileId no_file = -1;

// A folder held open for as long as a run works in it, as the platform names it. Names are
// taken from the folder itself, not from a path to it: a folder renamed, or a link put in
// its place meanwhile, cannot send a read or a write elsewhere.
using FolderId = std::intptr_t;
inline constexpr FolderId no_folder = -1;
// The folder the process runs in, whatever it is at the time of each call.
inline constexpr FolderId current_folder = -100;

// Which file a name is, to tell whether two names are one file: the device and the file
// number of the file itself, or, where nothing stands under the name yet, those of the
// folder it would be made in and the name in that folder. A device (a terminal) is the
// device it opens, under any name: its number alone, with `device_identity` for a name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::string name;  // empty for a file that exists
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// No name in a folder holds a slash.
inline constexpr const char* device_identity = "/dev";

struct OpenedFile {
    FileId file = no_file;
    std::int64_t size = 0;                                // its length as of opening
    SystemError error;                                    // why it did not open, when `file` is no_file
    std::optional<FileIdentity> identity = std::nullopt;  // which file it is, where the platform can tell
};

struct OpenedFolder {
    FolderId folder = no_folder;
    SystemError error;  // why it did not open, when `folder` is no_folder
};

struct ReadResult {
    std::size_t count = 0;  // 0 at the end of the file
    bool failed = false;
    SystemError error;  // why, when it failed
};

// What stands under a name, links followed.
enum class FileKind {
    missing,    // nothing yet: a replacement creates it
    regular,    // a file, which a replacement replaces
    directory,  // which nothing replaces
    stream,     // a FIFO, a terminal or another character device: it can be written through
    other,      // a socket, a block device: neither
};

struct LookUp {
    FileKind kind = FileKind::missing;
    FileIdentity identity;
    bool failed = false;  // the name leads nowhere a file could be: `error` says why
    SystemError error;
};

enum class ReplaceResult {
    ok,
    cannot_open,   // no file could have been made under that name
    cannot_write,  // the file could not be written out; the old one, if any, is untouched
    kept,          // the name leads to one of the files that must be kept (`kept` says which)
};

struct Replacement {
    Replacement() = default;
    Replacement(ReplaceResult result_, SystemError error_) : result(result_), error(error_) {}

    ReplaceResult result = ReplaceResult::ok;
    SystemError error;     // the failing call's reason, when the result is not ok
    std::size_t kept = 0;  // with ReplaceResult::kept: its index among the files to keep
    // Why the new file could not take the old one's owner and group, when it could not; it
    // was written all the same.
    std::optional<SystemError> owner_not_kept;
    // Which file now stands under the name, when the replacement was made.
    std::optional<FileIdentity> made;
    // That file, still open where the platform's file numbers are freed with a file and
    // given to the next one made (POSIX inodes): while it is open, no other file can have
    // `made`'s identity, whatever other runs replace meanwhile. The caller closes it with
    // close_file() once it no longer tells files by `made`. no_file elsewhere (a Windows
    // file ID is not given out again while the volume lives).
    FileId held = no_file;
    // A refusal in the program's own words, where the system's reason would not say it
    // ("link owned by nobody leads to a file of root"); empty otherwise.
    std::string why;
};

// What a run does with files, in the run's terms rather than one platform's calls, so that
// a second platform is one more implementation of this, and a test can stand in for it.
// Every name is taken from a folder (an absolute name from the root, as a chdir would);
// current_folder stands for the process's own.
class Files {
public:
    Files() = default;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    virtual ~Files() = default;

    // Opens the folder at `path`, taken from `from`. A folder that may be searched and
    // written but not listed opens all the same where the platform can hold one so.
    virtual OpenedFolder open_folder(FolderId from, const std::string& path) = 0;
    virtual void close_folder(FolderId folder) = 0;

    // Opens the regular file `name` for reading. Only a regular file opens: a pipe or a
    // device would never end, and opening one must not wait for a writer.
    virtual OpenedFile open_to_read(FolderId folder, const std::string& name) = 0;
    OpenedFile open_to_read(const char* path) { return open_to_read(current_folder, path); }
    // Up to `size` bytes from `offset` on; an interrupted read is retried.
    virtual ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) = 0;
    virtual void close_file(FileId file) = 0;
    // Which file standard output (1) or standard error (2) is; nothing where it is none.
    virtual std::optional<FileIdentity> identity_of_standard(int stream) = 0;

    // What `name` leads to, following links as replace() follows them.
    virtual LookUp look_up(FolderId folder, const std::string& name) = 0;
    // Replaces the file `name` by `bytes` as a whole or not at all: a crash, a full disk or
    // a signal part way leaves the old file as it was and no temporary file behind. A name
    // that is a symbolic link stays one: the file it points at is what is replaced. A name
    // that leads to one of `keep` is refused before anything is made. The new file keeps
    // the old one's permissions, and its owner and group where the process may give them.
    virtual Replacement replace(FolderId folder, const std::string& name, std::string_view bytes,
                                std::span<const FileIdentity> keep) = 0;
    // One file alone, told from no other: held by nothing.
    Replacement replace(const std::string& path, std::string_view bytes) {
        Replacement done = replace(current_folder, path, bytes, {});
        if (done.held != no_file) {
            close_file(std::exchange(done.held, no_file));
        }
        return done;
    }
    // Writes `bytes` through the FIFO, terminal or device `name`, appending, without waiting
    // for a reader that is not there (a FIFO without one is an error). A regular file, which
    // would be written in place, is refused.
    virtual Replacement stream(FolderId folder, const std::string& name, std::string_view bytes) = 0;
    // The names in the folder, "." and ".." left out, for a name that a board wrote in its
    // own letter case. None where the folder cannot be listed, and none where the
    // platform's names ignore letter case: there a look-up finds the name in any case.
    virtual std::vector<std::string> names_in_folder(FolderId folder) = 0;
};

// The files of the platform the program was built for.
std::unique_ptr<Files> platform_files();

// Closes its folder on every way out of a scope.
class Folder {
public:
    Folder() = default;
    Folder(Files& files, FolderId folder) : files_(&files), folder_(folder) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept : files_(other.files_), folder_(std::exchange(other.folder_, no_folder)) {}
    Folder& operator=(Folder&& other) noexcept {
        if (this != &other) {
            reset();
            files_ = other.files_;
            folder_ = std::exchange(other.folder_, no_folder);
        }
        return *this;
    }
    ~Folder() { reset(); }

    [[nodiscard]] FolderId id() const { return folder_; }
    [[nodiscard]] bool valid() const { return folder_ != no_folder; }
    void reset() {
        if (folder_ != no_folder && folder_ != current_folder && files_ != nullptr) {
            files_->close_folder(folder_);
        }
        folder_ = no_folder;
    }

private:
    Files* files_ = nullptr;
    FolderId folder_ = no_folder;
};

}  // namespace tambrix
