#include "screen/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "screen/cp437.h"
#include "screen/ending_signals.h"

namespace tambrix {

namespace {

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
// Home first: some terminals clear only from the cursor down.
constexpr std::string_view clear_terminal = "\x1b[H\x1b[2J";

bool blank(unsigned char cell) {
    return cell == ' ' || cell == 0;
}

// Runs in signal context: constant data and async-signal-safe calls only.
void restore_terminal_and_end(int sig) {
    const int saved_errno = errno;
    const ssize_t wrote = ::write(STDOUT_FILENO, signal_restore_sequence.data(), signal_restore_sequence.size());
    static_cast<void>(wrote);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    // Blocked while its handler runs, the signal stays pending until the unblock, which
    // then ends the program as if no handler had been installed.
    raise(sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    errno = saved_errno;
}

}  // namespace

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
                return false;
            }
            continue;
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

LiveMirror::~LiveMirror() {
    if (!started_ || restored_ || broken_) {
        return;
    }
    try {
        std::string bytes;
        restore(bytes);
        send(bytes);
    } catch (...) {
        // Out of memory on the way out: nothing more can be done for the terminal.
    }
}

void LiveMirror::show(const TextScreen& screen) {
    if (broken_ || restored_) {
        return;
    }
    std::string bytes;
    draw_changes(screen, bytes);
    send(bytes);
}

void LiveMirror::finish(const TextScreen& screen) {
    if (broken_ || restored_) {
        return;
    }
    std::string bytes;
    draw_changes(screen, bytes);
    restore(bytes);
    send(bytes);
}

void LiveMirror::start(std::string& bytes) {
    bytes += hide_cursor;
    bytes += clear_terminal;
    started_ = true;
}

void LiveMirror::draw_changes(const TextScreen& screen, std::string& bytes) {
    const TerminalSize now = out_.size();
    if (!started_ || now != size_) {
        // A resized terminal may have reflowed or lost what it showed: start it afresh.
        if (started_) {
            bytes += clear_terminal;
        } else {
            start(bytes);
        }
        for (auto& line : frame_) {
            line.fill(' ');
        }
        size_ = now;
        cursor_x_ = 1;
        cursor_y_ = 1;
    }
    const int rows = std::min(screen_rows, size_.rows);
    const int columns = std::min(screen_columns, size_.columns);
    for (int y = 1; y <= rows; ++y) {
        auto& shown = frame_[static_cast<std::size_t>(y - 1)];
        for (int x = 1; x <= columns; ++x) {
            const unsigned char cell = screen.at(x, y);
            unsigned char& old = shown[static_cast<std::size_t>(x - 1)];
            if (cell == old || (blank(cell) && blank(old))) {
                continue;
            }
            move_to(x, y, bytes);
            if (utf8_) {
                bytes += cp437_to_utf8(cell);
            } else {
                bytes += cp437_to_ascii(cell);
            }
            old = cell;
            // In the terminal's last column its cursor stays put, waiting to wrap; no cell lies
            // past it, so whatever comes next gets a position of its own.
            cursor_x_ = x + 1;
        }
    }
}

void LiveMirror::move_to(int x, int y, std::string& bytes) {
    if (x == cursor_x_ && y == cursor_y_) {
        return;
    }
    bytes += "\x1b[";
    bytes += std::to_string(y);
    bytes += ';';
    bytes += std::to_string(x);
    bytes += 'H';
    cursor_x_ = x;
    cursor_y_ = y;
}

void LiveMirror::restore(std::string& bytes) {
    const int last = last_shown_row();
    if (last == 0) {
        move_to(1, 1, bytes);
    } else {
        // The line feed scrolls when the page reaches the terminal's bottom row, so the
        // prompt that follows never lands on the page.
        move_to(1, last, bytes);
        bytes += "\r\n";
        cursor_x_ = 0;
    }
    bytes += show_cursor;
    restored_ = true;
}

int LiveMirror::last_shown_row() const {
    for (int y = std::min(screen_rows, size_.rows); y >= 1; --y) {
        const auto& shown = frame_[static_cast<std::size_t>(y - 1)];
        if (!std::all_of(shown.begin(), shown.end(), blank)) {
            return y;
        }
    }
    return 0;
}

void LiveMirror::send(const std::string& bytes) {
    if (!bytes.empty() && !out_.write(bytes)) {
        broken_ = true;
    }
}

bool wants_live_mirror(bool stdout_is_terminal, const char* term) {
    return stdout_is_terminal && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool codeset_is_utf8(std::string_view codeset) {
    auto same = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char l, char r) {
            return (l >= 'a' && l <= 'z' ? static_cast<char>(l - 'a' + 'A') : l) == r;
        });
    };
    return same(codeset, "UTF-8") || same(codeset, "UTF8");
}

RestoreTerminalOnSignals::RestoreTerminalOnSignals() {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    sigemptyset(&action.sa_mask);
    add_ending_signals(action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        if (sigaction(signals_[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) {
            continue;
        }
        installed_[i] = sigaction(signals_[i], &action, nullptr) == 0;
    }
}

RestoreTerminalOnSignals::~RestoreTerminalOnSignals() {
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        if (installed_[i]) {
            sigaction(signals_[i], &previous_[i], nullptr);
        }
    }
}

}  // namespace tambrix
