#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "system/files_posix.h"

namespace tambrix::test {

// A callers log held in memory: openat, fstat and pread of one regular file, so that a
// reader can be driven over any bytes without touching the disk. Kept beside MemoryFiles
// for the benchmark alone, which must time the reader with nothing between it and the bytes.
class MemoryFile : public PosixFiles {
public:
    explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

    int openat(int /*directory*/, const char* /*name*/, int /*flags*/, mode_t /*mode*/) override { return descriptor; }
    int fstat(int fd, struct stat& info) override {
        if (fd != descriptor) {
            errno = EBADF;
            return -1;
        }
        info = {};
        info.st_mode = S_IFREG | 0644;
        info.st_size = static_cast<off_t>(bytes_.size());
        return 0;
    }
    ssize_t pread(int /*fd*/, void* data, std::size_t size, off_t offset) override {
        const auto from = std::min(static_cast<std::size_t>(offset), bytes_.size());
        const std::size_t count = std::min(size, bytes_.size() - from);
        std::memcpy(data, bytes_.data() + from, count);
        return static_cast<ssize_t>(count);
    }
    int close(int /*fd*/) override { return 0; }

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }

private:
    static constexpr int descriptor = 3;
    std::string bytes_;
};

}  // namespace tambrix::test
