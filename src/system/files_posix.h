#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "system/files.h"

namespace tambrix {

// Files on POSIX. Every call it makes goes through one of the virtual functions below, so
// that a test can make any one of them fail and watch what the run does about it. Each
// returns what its POSIX namesake returns and leaves errno set the same way.
class PosixFiles : public Files {
public:
    OpenedFile open_to_read(const char* path) override;
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override;
    void close_file(FileId file) override;
    Replacement replace(const std::string& path, std::string_view bytes) override;

    virtual int open(const char* path, int flags, mode_t mode);
    virtual int fstat(int fd, struct stat& info);
    virtual int lstat(const char* path, struct stat& info);
    virtual ssize_t readlink(const char* path, char* target, std::size_t size);
    virtual ssize_t pread(int fd, void* data, std::size_t size, off_t offset);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int access(const char* path, int mode);
};

// Closes its descriptor on every way out of a scope.
class FileHandle {
public:
    FileHandle(PosixFiles& files, int fd) : files_(&files), fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a failed close can lose data).
    bool close();
    void reset();

private:
    PosixFiles* files_;
    int fd_;
};

}  // namespace tambrix
