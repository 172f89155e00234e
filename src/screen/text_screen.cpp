/*
 * Keeps the 80 by 25 grid of bytes, a parallel grid of cell kinds and the cursor that the drawing
 * calls share. Printed text and single bytes both end in store, which writes at the cursor and
 * advances it, going on through newline and, from the last row, scroll. The cursor is inside the
 * grid after every call, so store can index without a check, while the readers that take a
 * position check it themselves.
 */
#include "screen/text_screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tambrix {

namespace {
constexpr std::uint16_t normal_attribute = 0x07;  // light grey on black
}

TextScreen::TextScreen() {
    clear();
}

void TextScreen::clear() {
    for (auto& line : cells_) {
        line.fill(' ');
    }
    for (auto& line : kinds_) {
        line.fill(CellKind::blank);
    }
    x_ = 1;
    y_ = 1;
}

void TextScreen::move(int x, int y) {
    // The refusal also keeps store in bounds: it subtracts 1 and indexes unchecked, so a column of
    // 0 would become a huge index.
    if (x < 1 || x > screen_columns || y < 1 || y > screen_rows) {
        return;
    }
    x_ = x;
    y_ = y;
}

void TextScreen::print(std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            newline();
        } else {
            store(static_cast<unsigned char>(c));
        }
    }
}

void TextScreen::printf(const char* format, ...) {
    std::array<char, 512> local{};
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so the second pass for a long text needs a copy taken
    // beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(local.data(), local.size(), format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length leaves out the closing zero: 511 characters still fit in the 512 bytes, 512 take
    // the second pass.
    if (static_cast<std::size_t>(length) < local.size()) {
        va_end(again);
        print(std::string_view(local.data(), static_cast<std::size_t>(length)));
        return;
    }
    std::vector<char> wide(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(wide.data(), wide.size(), format, again);
    va_end(again);
    print(std::string_view(wide.data(), static_cast<std::size_t>(length)));
}

void TextScreen::put_char(unsigned char byte) {
    store(byte);
}

std::uint16_t TextScreen::get_char() const {
    // The attribute is the same for every cell, so a space reads as 0x0720.
    return static_cast<std::uint16_t>((normal_attribute << 8) | at(x_, y_));
}

unsigned char TextScreen::at(int x, int y) const {
    if (x < 1 || x > screen_columns || y < 1 || y > screen_rows) {
        return 0;
    }
    return static_cast<unsigned char>(cells_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)]);
}

CellKind TextScreen::kind_at(int x, int y) const {
    if (x < 1 || x > screen_columns || y < 1 || y > screen_rows) {
        return CellKind::blank;
    }
    return kinds_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
}

std::string_view TextScreen::row(int y) const {
    if (y < 1 || y > screen_rows) {
        return {};
    }
    const auto& line = cells_[static_cast<std::size_t>(y - 1)];
    return {line.data(), line.size()};
}

// Writing column 80 moves the cursor on at once, scrolling from row 25; the time page's
// rate line relies on this when it wraps.
void TextScreen::store(unsigned char byte) {
    cells_[static_cast<std::size_t>(y_ - 1)][static_cast<std::size_t>(x_ - 1)] = static_cast<char>(byte);
    kinds_[static_cast<std::size_t>(y_ - 1)][static_cast<std::size_t>(x_ - 1)] = kind_;
    if (x_ < screen_columns) {
        ++x_;
        return;
    }
    newline();
}

void TextScreen::newline() {
    x_ = 1;
    if (y_ < screen_rows) {
        ++y_;
    } else {
        scroll();
    }
}

void TextScreen::scroll() {
    // From the top down, so that each row is copied before it is overwritten; the kinds move along
    // to stay beside their cells.
    for (std::size_t r = 1; r < cells_.size(); ++r) {
        cells_[r - 1] = cells_[r];
        kinds_[r - 1] = kinds_[r];
    }
    cells_.back().fill(' ');
    kinds_.back().fill(CellKind::blank);
}

}  // namespace tambrix
