#include "system/terminal_output_posix.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdlib>

#include "system/ending_signals.h"
#include "system/write_all_posix.h"

namespace tambrix {

bool FdTerminal::write(std::string_view bytes) {
    const HoldEndingSignals hold;
    const WriteAll written = write_all(fd_, bytes);
    // A reader that went away is the one loss not reported, as for any other output.
    if (written.failure) {
        failure_ = written.failure;
    }
    return written.done;
}

TerminalSize FdTerminal::size() {
    winsize window{};
    if (ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
        return {};
    }
    return {.columns = window.ws_col, .rows = window.ws_row};
}

bool FdTerminal::lost_what_it_showed() {
    const unsigned long now = times_continued();
    const bool lost = now != continued_;
    continued_ = now;
    return lost;
}

// The signal handlers write to standard output, the one terminal the program draws on.
void FdTerminal::note_cursor_hidden(bool hidden) {
    if (fd_ == STDOUT_FILENO) {
        tambrix::note_cursor_hidden(hidden);
    }
}

bool standard_output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

const char* terminal_type() {
    return std::getenv("TERM");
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
