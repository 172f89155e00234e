#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "system/output.h"
#include "system/unicode_windows.h"
#include "system/write_all_windows.h"

namespace tambrix {

namespace {

HANDLE handle_of(int target) {
    return GetStdHandle(target == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// A console shows text in its own code page, which need not be UTF-8 once the live screen has
// given it back; as UTF-16 it shows every letter of an error line (a folder's name, the
// system's reason in the user's language) whatever the code page.
bool write_to_console(HANDLE console, std::string_view bytes, DWORD& error) {
    const std::wstring text = widen(bytes);
    std::wstring_view rest = text;
    while (!rest.empty()) {
        DWORD wrote = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1U << 14));
        if (WriteConsoleW(console, rest.data(), size, &wrote, nullptr) == 0 || wrote == 0) {
            error = GetLastError();
            return false;
        }
        rest.remove_prefix(wrote);
    }
    return true;
}

}  // namespace

void SystemOutput::send(std::string_view bytes) {
    if (bytes.empty() || dropping_) {
        return;
    }
    const HANDLE out = handle_of(target_);
    // Started without this handle: what goes there goes nowhere, as on POSIX, where such a
    // descriptor is opened on /dev/null; an output asked of it was refused already.
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        dropping_ = true;
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) != 0) {
        DWORD error = 0;
        if (!write_to_console(out, bytes, error)) {
            dropping_ = true;
            failure_ = SystemError{static_cast<int>(error)};
        }
        return;
    }
    DWORD error = ERROR_INVALID_HANDLE;
    if (write_all(out, bytes, error)) {
        return;
    }
    dropping_ = true;
    // A reader that went away is no failure, as on POSIX where SIGPIPE is ignored: Windows
    // has no signal to end the program with.
    if (error != ERROR_NO_DATA && error != ERROR_BROKEN_PIPE) {
        failure_ = SystemError{static_cast<int>(error)};
    } else {
        reader_gone_ = SystemError{static_cast<int>(error)};
    }
}

}  // namespace tambrix
