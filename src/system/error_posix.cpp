#include <cstring>

#include "system/error.h"

namespace tambrix {

namespace {

// strerror_r is the XSI one (an int) or the GNU one (the text) depending on the library.
[[maybe_unused]] const char* text_of(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* text_of(const char* result, const char* /*buffer*/) {
    return result;
}

}  // namespace

std::string reason_of(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    char buffer[256] = {};
    return text_of(strerror_r(error.code, buffer, sizeof buffer), buffer);
}

}  // namespace tambrix
