#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "system/files.h"

namespace tambrix {

// Files on POSIX. Every call it makes goes through one of the virtual functions below, so
// that a test can make any one of them fail and watch what the run does about it. Each
// returns what its POSIX namesake returns and leaves errno set the same way. A file is
// replaced by names relative to its directory, held open for the whole replacement: no
// rename of a directory on the way, no link planted meanwhile, can move the write elsewhere.
class PosixFiles : public Files {
public:
    using Files::open_to_read;
    using Files::replace;

    OpenedFolder open_folder(FolderId from, const std::string& path) override;
    void close_folder(FolderId folder) override;
    OpenedFile open_to_read(FolderId folder, const std::string& name) override;
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override;
    void close_file(FileId file) override;
    std::optional<FileIdentity> identity_of_standard(int stream) override;
    LookUp look_up(FolderId folder, const std::string& name) override;
    Replacement replace(FolderId folder, const std::string& name, std::string_view bytes,
                        std::span<const FileIdentity> keep) override;
    Replacement stream(FolderId folder, const std::string& name, std::string_view bytes) override;

    // A directory taken from `from`, for names to be taken from in turn; one that may be
    // searched but not listed is held without being readable (O_PATH), where the system has
    // that. -1 with errno set when it cannot be had.
    int open_directory(int from, const std::string& path);
    // The entry that `name` stands for in an open directory: every name that a run takes
    // from a folder is looked up here, and only here. In a directory whose names ignore
    // letter case, the spelling the directory holds, so that a file keeps its name.
    std::string entry_name(int directory, const std::string& name);
    // Whether the names of a directory are found without regard to ASCII letter case (an
    // exFAT or FAT drive): a name it lists answers to another spelling that it does not
    // list. Found once per directory; false where it cannot be told (nothing listed, or
    // nothing with a letter in it).
    virtual bool names_ignore_case(int directory);
    // Which file `entry` in `directory` is, as `info` (its stat) describes it. Where names
    // ignore case, each spelling may show its own inode number: there a file is its
    // directory and its name in lower case.
    FileIdentity identity_at(int directory, const std::string& entry, const struct stat& info);
    // Which file an open descriptor is, by the rules above; nothing where it is none.
    std::optional<FileIdentity> identity_of_descriptor(int fd);
    // The device of the process's controlling terminal; nothing where it has none, or where
    // the system does not tell.
    std::optional<dev_t> controlling_terminal();

    virtual int open(const char* path, int flags, mode_t mode);
    virtual int openat(int directory, const char* name, int flags, mode_t mode);
    virtual int fstat(int fd, struct stat& info);
    virtual int fstatat(int directory, const char* name, struct stat& info, int flags);
    virtual ssize_t readlinkat(int directory, const char* name, char* target, std::size_t size);
    virtual ssize_t pread(int fd, void* data, std::size_t size, off_t offset);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int dup(int fd);
    // Clears O_NONBLOCK, which an open that must not wait for a reader sets.
    virtual int set_blocking(int fd);
    // Takes a lock on the open file without waiting: a lock of the open file description
    // (not of the process), so that it holds whatever process ids mean to another run and
    // goes only with the last descriptor of that description. Exclusive for a writer, shared
    // for a reader; fails with EWOULDBLOCK (or EAGAIN) while another holds a conflicting one.
    virtual int lock(int fd, bool exclusive);
    virtual int renameat(int from_directory, const char* from, int to_directory, const char* to);
    virtual int unlinkat(int directory, const char* name, int flags);
    virtual int faccessat(int directory, const char* name, int mode, int flags);
    // The names in an open directory, "." and ".." left out; none when it cannot be read.
    virtual std::vector<std::string> names_in(int directory);
    std::vector<std::string> names_in_folder(FolderId folder) override;
    // Whether a process with this id exists now, whoever's it is.
    virtual bool process_exists(pid_t pid);
    virtual uid_t geteuid();
    // The user's name, or the number where it has none.
    virtual std::string user_name(uid_t uid);

private:
    // Which file `info` describes where the folder's rules add nothing.
    FileIdentity identity_of(const struct stat& info);

    // names_ignore_case() of each directory told so far, by its device and inode.
    std::map<std::pair<dev_t, ino_t>, bool> names_ignore_case_;
};

// Closes its descriptor on every way out of a scope.
class FileHandle {
public:
    FileHandle(PosixFiles& files, int fd) : files_(&files), fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            files_ = other.files_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileHandle() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // The descriptor, no longer closed here.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports whether the close succeeded (a failed close can lose data).
    bool close();
    void reset();

private:
    PosixFiles* files_;
    int fd_;
};

}  // namespace tambrix
