#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace tambrix {

// Every file operation of a run goes through here, so that a test can make any one of them
// fail and watch what the run does about it. The defaults are the plain POSIX calls; each
// returns what its POSIX namesake returns and leaves errno set the same way.
class FileOps {
public:
    FileOps() = default;
    FileOps(const FileOps&) = delete;
    FileOps& operator=(const FileOps&) = delete;
    virtual ~FileOps() = default;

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
    FileHandle(FileOps& files, int fd) : files_(&files), fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a failed close can lose data).
    bool close();
    void reset();

private:
    FileOps* files_;
    int fd_;
};

}  // namespace tambrix
