#include "system/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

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
int PosixFiles::openat(int directory, const char* name, int flags, mode_t mode) {
    return ::openat(directory, name, flags, mode);
}
int PosixFiles::fstat(int fd, struct stat& info) {
    return ::fstat(fd, &info);
}
int PosixFiles::fstatat(int directory, const char* name, struct stat& info, int flags) {
    return ::fstatat(directory, name, &info, flags);
}
ssize_t PosixFiles::readlinkat(int directory, const char* name, char* target, std::size_t size) {
    return ::readlinkat(directory, name, target, size);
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
int PosixFiles::renameat(int from_directory, const char* from, int to_directory, const char* to) {
    return ::renameat(from_directory, from, to_directory, to);
}
int PosixFiles::unlinkat(int directory, const char* name, int flags) {
    return ::unlinkat(directory, name, flags);
}
int PosixFiles::faccessat(int directory, const char* name, int mode, int flags) {
    return ::faccessat(directory, name, mode, flags);
}
std::vector<std::string> PosixFiles::names_in(int directory) {
    std::vector<std::string> names;
    // A descriptor of its own: closedir closes it.
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    return names;
}
bool PosixFiles::process_exists(pid_t pid) {
    // EPERM: it exists, as another user's.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}
uid_t PosixFiles::geteuid() {
    return ::geteuid();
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
