#include "system/terminal_output_posix.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdlib>

#include "system/ending_signals.h"
#include "system/write_all_posix.h"

namespace tambrix {

namespace {

// The most sent in one write. A write the terminal has no room for waits inside the system
// with the ending signals held; a small one finds room wherever the terminal said it had some.
constexpr std::size_t piece_limit = 512;

// How much of `bytes` goes in the next write: all of it when small, else up to the last
// escape sequence or character that starts within the limit, so that a signal delivered
// between two writes finds no sequence and no character cut in two.
std::size_t next_piece(std::string_view bytes) {
    if (bytes.size() <= piece_limit) {
        return bytes.size();
    }
    const std::size_t escape = bytes.rfind('\x1b', piece_limit);
    if (escape != std::string_view::npos && escape > 0) {
        return escape;
    }
    std::size_t cut = piece_limit;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return cut > 0 ? cut : piece_limit;
}

}  // namespace

bool FdTerminal::write(std::string_view bytes) {
    // While it waits for the terminal, what the caller lets through comes through.
    sigset_t waiting;
    pthread_sigmask(SIG_SETMASK, nullptr, &waiting);
    const HoldEndingSignals hold;
    // A descriptor not open for writing would never be ready: its write fails at once instead.
    const int flags = fcntl(fd_, F_GETFL);
    const bool wait = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    while (!bytes.empty()) {
        // Never O_NONBLOCK on the terminal: the shell shares the flag, and would keep it if the
        // program were killed.
        pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
        if (wait && ppoll(&ready, 1, nullptr, &waiting) < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure_ = SystemError{errno};
            return false;
        }
        const std::string_view piece = bytes.substr(0, next_piece(bytes));
        const WriteAll written = write_all(fd_, piece);
        // A reader that went away is the one loss not reported, as for any other output.
        if (written.failure) {
            failure_ = written.failure;
        }
        if (!written.done) {
            return false;
        }
        bytes.remove_prefix(piece.size());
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

bool FdTerminal::was_resized() {
    const unsigned long now = times_resized();
    const bool resized = now != resized_;
    resized_ = now;
    return resized;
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
