#include "system/terminal_output_posix.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>

#include "system/ending_signals.h"

namespace tambrix {

bool FdTerminal::write(std::string_view bytes) {
    const HoldEndingSignals hold;
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
        if (wrote > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor shared with a non-blocking program: wait until the terminal drains.
            pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
                failure_ = SystemError{errno};
                return false;
            }
            continue;
        }
        // A reader that went away is the one loss not reported, as for any other output.
        if (wrote == 0 || errno != EPIPE) {
            failure_ = SystemError{wrote < 0 ? errno : 0};
        }
        return false;
    }
    return true;
}

TerminalSize FdTerminal::size() {
    winsize window{};
    if (ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
        return {};
    }
    return {.columns = window.ws_col, .rows = window.ws_row};
}

bool standard_output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<TerminalOutput> standard_output_terminal() {
    return std::make_unique<FdTerminal>(STDOUT_FILENO);
}

bool user_locale_is_utf8() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    const bool utf8 = codeset_is_utf8(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

}  // namespace tambrix
