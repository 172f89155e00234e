#include "system/files_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tambrix {

OpenedFile PosixFiles::open_to_read(const char* path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        return {.error = {errno}};
    }
    struct stat info {};
    if (fstat(fd, info) != 0) {
        const SystemError error{errno};
        close(fd);
        return {.error = error};
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return {.error = {S_ISDIR(info.st_mode) ? EISDIR : 0}};
    }
    return {.file = fd, .size = info.st_size, .error = {}};
}

ReadResult PosixFiles::read_at(FileId file, char* data, std::size_t size, std::int64_t offset) {
    for (;;) {
        const ssize_t got = pread(static_cast<int>(file), data, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return {.count = static_cast<std::size_t>(got), .failed = false, .error = {}};
        }
        if (errno != EINTR) {
            return {.failed = true, .error = {errno}};
        }
    }
}

void PosixFiles::close_file(FileId file) {
    close(static_cast<int>(file));
}

int PosixFiles::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int PosixFiles::fstat(int fd, struct stat& info) {
    return ::fstat(fd, &info);
}
int PosixFiles::lstat(const char* path, struct stat& info) {
    return ::lstat(path, &info);
}
ssize_t PosixFiles::readlink(const char* path, char* target, std::size_t size) {
    return ::readlink(path, target, size);
}
ssize_t PosixFiles::pread(int fd, void* data, std::size_t size, off_t offset) {
    return ::pread(fd, data, size, offset);
}
ssize_t PosixFiles::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int PosixFiles::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int PosixFiles::fsync(int fd) {
    return ::fsync(fd);
}
int PosixFiles::close(int fd) {
    return ::close(fd);
}
int PosixFiles::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int PosixFiles::unlink(const char* path) {
    return ::unlink(path);
}
int PosixFiles::access(const char* path, int mode) {
    return ::access(path, mode);
}

bool FileHandle::close() {
    if (fd_ < 0) {
        return true;
    }
    const int fd = fd_;
    fd_ = -1;
    return files_->close(fd) == 0;
}

void FileHandle::reset() {
    static_cast<void>(close());
}

std::unique_ptr<Files> platform_files() {
    return std::make_unique<PosixFiles>();
}

}  // namespace tambrix
