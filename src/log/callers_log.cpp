#include "log/callers_log.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tambrix {

CallersLog::CallersLog(FileOps& files, std::size_t block_size)
    : files_(files), block_(std::max<std::size_t>(block_size, 1)) {}

CallersLog::~CallersLog() {
    close();
}

OpenResult CallersLog::open(const char* path) {
    close();
    // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
    const int fd = files_.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        return OpenResult::cannot_open;
    }
    struct stat info {};
    if (files_.fstat(fd, info) != 0 || !S_ISREG(info.st_mode)) {
        files_.close(fd);
        return OpenResult::cannot_open;
    }
    fd_ = fd;
    end_ = info.st_size;
    scanned_ = 0;
    block_start_ = 0;
    block_size_ = 0;
    pos_ = 0;
    eof_ = false;
    failed_ = false;
    return OpenResult::ok;
}

void CallersLog::close() {
    if (fd_ >= 0) {
        files_.close(fd_);
        fd_ = -1;
    }
}

void CallersLog::seek(std::int64_t offset) {
    offset = std::max<std::int64_t>(offset, 0);
    if (offset > scanned_) {
        scan_for_ctrl_z(offset);
    }
    pos_ = offset;
    eof_ = false;
}

std::int64_t CallersLog::text_end() {
    scan_for_ctrl_z(end_);
    return end_;
}

ssize_t CallersLog::read_at(char* data, std::size_t size, std::int64_t offset) {
    for (;;) {
        const ssize_t got = files_.pread(fd_, data, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

void CallersLog::note_block(std::int64_t start, const char* data, std::size_t size) {
    if (start > scanned_) {
        return;
    }
    if (const void* z = std::memchr(data, ctrl_z, size)) {
        end_ = std::min(end_, start + (static_cast<const char*>(z) - data));
        scanned_ = end_;
        return;
    }
    scanned_ = std::max(scanned_, std::min(end_, start + static_cast<std::int64_t>(size)));
}

void CallersLog::scan_for_ctrl_z(std::int64_t offset) {
    offset = std::min(offset, end_);
    while (scanned_ < offset && !failed_ && fd_ >= 0) {
        const std::int64_t start = scanned_;
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), end_ - start));
        const ssize_t got = read_at(block_.data(), want, start);
        block_start_ = start;
        block_size_ = 0;
        if (got < 0) {
            failed_ = true;
            return;
        }
        if (got == 0) {
            end_ = start;  // the log shrank since it was opened
            scanned_ = start;
            return;
        }
        block_size_ = static_cast<std::size_t>(got);
        note_block(start, block_.data(), block_size_);
    }
}

bool CallersLog::fill() {
    if (failed_ || fd_ < 0) {
        return false;
    }
    if (pos_ > scanned_) {
        scan_for_ctrl_z(pos_);
        if (failed_ || pos_ >= end_) {
            return false;
        }
    }
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block_.size()), end_ - pos_));
    const ssize_t got = read_at(block_.data(), want, pos_);
    block_start_ = pos_;
    block_size_ = 0;
    if (got < 0) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        end_ = pos_;
        scanned_ = std::min(scanned_, end_);
        return false;
    }
    block_size_ = static_cast<std::size_t>(got);
    note_block(block_start_, block_.data(), block_size_);
    return true;
}

bool CallersLog::read_line(Line& line) {
    int stored = 0;
    while (stored < Line::capacity - 1) {
        if (pos_ >= end_ || failed_) {
            eof_ = true;
            break;
        }
        if (pos_ < block_start_ || pos_ >= block_start_ + static_cast<std::int64_t>(block_size_)) {
            if (!fill()) {
                eof_ = true;
                break;
            }
            if (pos_ >= end_) {
                eof_ = true;
                break;
            }
        }
        // Take as much of this line as the block and the 79 characters allow in one go.
        const auto offset = static_cast<std::size_t>(pos_ - block_start_);
        const std::size_t in_block = static_cast<std::size_t>(
            std::min<std::int64_t>(end_, block_start_ + static_cast<std::int64_t>(block_size_)) - pos_);
        const char* from = block_.data() + offset;
        const std::size_t room = std::min(in_block, static_cast<std::size_t>(Line::capacity - 1 - stored));
        std::size_t i = 0;
        bool line_done = false;
        while (i < room) {
            const char c = from[i++];
            if (c == '\r') {
                continue;
            }
            line.buffer[stored++] = c;
            if (c == '\n') {
                line_done = true;
                break;
            }
            if (stored == Line::capacity - 1) {
                break;
            }
        }
        pos_ += static_cast<std::int64_t>(i);
        if (line_done) {
            break;
        }
    }
    if (stored == 0) {
        return false;
    }
    line.buffer[stored] = '\0';
    // A NUL byte read from the file ends the line's text, as for any C string.
    line.length = static_cast<int>(strnlen(line.buffer, static_cast<std::size_t>(stored)));
    return true;
}

}  // namespace tambrix
