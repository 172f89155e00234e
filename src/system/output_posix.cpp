#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/output.h"
#include "system/write_all_posix.h"

namespace tambrix {

SystemOutput::SystemOutput(Which which) : target_(which == Which::standard_output ? STDOUT_FILENO : STDERR_FILENO) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

SystemOutput::~SystemOutput() {
    flush_buffer();
}

void SystemOutput::send(std::string_view bytes) {
    if (dropping_ || bytes.empty()) {
        return;
    }
    const WriteAll written = write_all(target_, bytes);
    if (!written.done) {
        dropping_ = true;
        if (written.failure) {
            failure_ = written.failure;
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
