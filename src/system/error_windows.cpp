#include <windows.h>

#include <string>

#include "system/error.h"
#include "system/unicode_windows.h"

namespace tambrix {

std::string reason_of(SystemError error) {
    if (error.code == 0) {
        return {};
    }
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "error " + std::to_string(static_cast<DWORD>(error.code));
    }
    std::string reason = narrow(std::wstring_view(text, length));
    LocalFree(text);
    // The system's sentences end in a full stop and a line break; in the parentheses of an
    // error line the reason reads as the POSIX ones do, without either.
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

}  // namespace tambrix
