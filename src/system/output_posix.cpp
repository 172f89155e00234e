#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/output.h"

namespace tambrix {

SystemOutput::SystemOutput(Which which) : target_(which == Which::standard_output ? STDOUT_FILENO : STDERR_FILENO) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

SystemOutput::~SystemOutput() {
    flush_buffer();
}

void SystemOutput::send(std::string_view bytes) {
    while (!bytes.empty() && !dropping_) {
        const ssize_t wrote = ::write(target_, bytes.data(), bytes.size());
        if (wrote > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor shared with a non-blocking program: wait until it drains.
            pollfd ready{.fd = target_, .events = POLLOUT, .revents = 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
        }
        dropping_ = true;
        if (wrote < 0 && errno != EPIPE) {
            failure_ = SystemError{errno};
        } else if (wrote == 0) {
            failure_ = SystemError{};
        }
    }
}

void SystemOutput::flush_buffer() {
    send({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

SystemOutput::int_type SystemOutput::overflow(int_type c) {
    flush_buffer();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize SystemOutput::xsputn(const char* data, std::streamsize size) {
    const auto count = static_cast<std::size_t>(size);
    if (count <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), data, count);
        pbump(static_cast<int>(count));
        return size;
    }
    flush_buffer();
    send({data, count});
    return size;
}

int SystemOutput::sync() {
    flush_buffer();
    return 0;
}

}  // namespace tambrix
