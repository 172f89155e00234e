#include "system/output.h"

#include <cstring>

namespace tambrix {

// 1 and 2 are the descriptors of standard output and error on POSIX; on Windows they name
// the standard handles. Only send() knows which.
SystemOutput::SystemOutput(Which which) : target_(which == Which::standard_output ? 1 : 2) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

SystemOutput::~SystemOutput() {
    flush_buffer();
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
