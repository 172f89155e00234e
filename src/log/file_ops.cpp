/*
 * Passes each operation straight to the POSIX call of the same name, and closes descriptors
 * through that same replaceable object.
 */
#include "log/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tambrix {

int FileOps::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int FileOps::fstat(int fd, struct stat& info) {
    return ::fstat(fd, &info);
}
int FileOps::lstat(const char* path, struct stat& info) {
    return ::lstat(path, &info);
}
ssize_t FileOps::readlink(const char* path, char* target, std::size_t size) {
    return ::readlink(path, target, size);
}
ssize_t FileOps::pread(int fd, void* data, std::size_t size, off_t offset) {
    return ::pread(fd, data, size, offset);
}
ssize_t FileOps::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int FileOps::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileOps::fsync(int fd) {
    return ::fsync(fd);
}
int FileOps::close(int fd) {
    return ::close(fd);
}
int FileOps::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int FileOps::unlink(const char* path) {
    return ::unlink(path);
}
int FileOps::access(const char* path, int mode) {
    return ::access(path, mode);
}

bool FileHandle::close() {
    // Holding nothing counts as success, so only the first close of a descriptor can report a
    // failure.
    if (fd_ < 0) {
        return true;
    }
    // The number is given up before the close is tried: a later close or the destructor must not
    // close it again, as the system may have reused it.
    const int fd = fd_;
    fd_ = -1;
    return files_->close(fd) == 0;
}

void FileHandle::reset() {
    // The destructor comes this way and drops the result.
    static_cast<void>(close());
}

}  // namespace tambrix
