#include "screen/terminal.h"

#include <algorithm>
#include <cstddef>

#include "screen/cp437.h"

namespace tambrix {

namespace {

constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
// Home first: some terminals clear only from the cursor down.
constexpr std::string_view clear_terminal = "\x1b[H\x1b[2J";

bool blank(unsigned char cell) {
    return cell == ' ' || cell == 0;
}

}  // namespace

LiveMirror::~LiveMirror() {
    const std::lock_guard lock(mutex_);
    if (!started_ || restored_) {
        return;
    }
    // A terminal that can no longer be written takes no cursor back, but the rest of what
    // the program changed for the live screen goes back all the same.
    if (broken_) {
        out_.note_cursor_hidden(false);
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
    const std::lock_guard lock(mutex_);
    if (broken_ || restored_) {
        return;
    }
    last_ = screen;
    std::string bytes;
    draw_changes(screen, bytes);
    send(bytes);
}

void LiveMirror::finish(const TextScreen& screen) {
    const std::lock_guard lock(mutex_);
    if (broken_ || restored_) {
        return;
    }
    last_ = screen;
    std::string bytes;
    draw_changes(screen, bytes);
    restore(bytes);
    send(bytes);
}

void LiveMirror::redraw() {
    const std::lock_guard lock(mutex_);
    // Before the first step there is nothing of the program's on the terminal yet.
    if (!started_ || broken_ || restored_) {
        return;
    }
    std::string bytes;
    draw_changes(last_, bytes);
    send(bytes);
}

void LiveMirror::start(std::string& bytes) {
    out_.note_cursor_hidden(true);
    bytes += hide_cursor;
    bytes += clear_terminal;
    started_ = true;
}

void LiveMirror::draw_changes(const TextScreen& screen, std::string& bytes) {
    // Asked before the size, so that a resize in between is seen at the latest next time.
    const bool resized = out_.was_resized();
    const TerminalSize now = out_.size();
    const bool lost = out_.lost_what_it_showed();
    if (!started_ || now != size_ || resized || lost) {
        // A resized terminal may have reflowed or lost what it showed, even back at a size it
        // had, and one given back to the shell while the program was stopped shows what the
        // shell drew: start it afresh, the cursor hidden again.
        if (started_) {
            if (lost) {
                bytes += hide_cursor;
            }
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
    // Going away after the terminal shrank, the page's last row may lie off it now: the
    // bottom row is the lowest place a position can name.
    const int last = std::min(last_shown_row(), out_.size().rows);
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
    if (restored_) {
        out_.note_cursor_hidden(false);
    }
}

bool wants_live_mirror(bool stdout_is_terminal, const char* term) {
    return stdout_is_terminal && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace tambrix
