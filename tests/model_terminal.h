#pragma once

// Just enough of a terminal to check what the live mirror sends, shared by the tests and the
// terminal fuzz target.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cp437.h"
#include "screen/text_screen.h"

namespace tambrix::test {

inline std::string glyph(unsigned char cell, bool utf8) {
    return utf8 ? std::string(cp437_to_utf8(cell)) : std::string(1, cp437_to_ascii(cell));
}

// Just enough of a terminal for what the mirror may send: cursor positioning, clearing,
// cursor visibility, CR and LF, and glyphs. Anything else, and every move or glyph that only
// works out by luck on a real terminal (wrapping, a position off the screen), is a fault.
class ModelTerminal {
public:
    ModelTerminal(int columns, int rows) { resize(columns, rows); }

    // A resized terminal shows nothing dependable: the mirror has to draw it afresh.
    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        cells_.assign(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(columns), "X"));
        x_ = 1;
        y_ = 1;
        pending_wrap_ = false;
    }

    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B) {
                i = control_sequence(bytes, i);
            } else if (byte == '\r') {
                x_ = 1;
                pending_wrap_ = false;
                ++i;
            } else if (byte == '\n') {
                ++line_feeds;
                if (onlcr) {
                    x_ = 1;
                }
                if (y_ == rows_) {
                    scroll();
                } else {
                    ++y_;
                }
                pending_wrap_ = false;
                ++i;
            } else if (byte < 0x20 || byte == 0x7F) {
                fault("control byte " + std::to_string(byte));
                ++i;
            } else {
                i = printable(bytes, i);
            }
        }
    }

    [[nodiscard]] const std::string& at(int x, int y) const {
        return cells_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
    }
    [[nodiscard]] int columns() const { return columns_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int cursor_x() const { return x_; }
    [[nodiscard]] int cursor_y() const { return y_; }

    // The terminal driver turns each line feed into CR LF, as a tty does for output by default.
    bool onlcr = false;
    bool cursor_visible = true;
    int glyphs = 0;  // glyphs drawn since the start
    int line_feeds = 0;
    int scrolls = 0;
    int clears = 0;
    std::vector<std::string> faults;

private:
    void fault(const std::string& what) {
        faults.push_back(what + " at " + std::to_string(x_) + "," + std::to_string(y_));
    }

    std::size_t control_sequence(std::string_view bytes, std::size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            fault("escape not followed by [");
            return i + 1;
        }
        std::size_t end = i + 2;
        while (end < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';' || bytes[end] == '?')) {
            ++end;
        }
        if (end >= bytes.size()) {
            fault("unfinished control sequence");
            return end;
        }
        const std::string parameters(bytes.substr(i + 2, end - i - 2));
        const char final_byte = bytes[end];
        if (final_byte == 'H') {
            int row = 1;
            int column = 1;
            if (!parameters.empty() && std::sscanf(parameters.c_str(), "%d;%d", &row, &column) != 2) {
                fault("cursor position " + parameters);
            }
            if (row < 1 || row > rows_ || column < 1 || column > columns_) {
                fault("cursor position off the terminal " + parameters);
            }
            // A real terminal clamps the position to its edges.
            y_ = std::clamp(row, 1, rows_);
            x_ = std::clamp(column, 1, columns_);
            pending_wrap_ = false;
        } else if (final_byte == 'J' && parameters == "2") {
            for (auto& line : cells_) {
                line.assign(line.size(), " ");
            }
            ++clears;
        } else if (final_byte == 'l' && parameters == "?25") {
            cursor_visible = false;
        } else if (final_byte == 'h' && parameters == "?25") {
            cursor_visible = true;
        } else {
            fault(std::string("unexpected control sequence ") + parameters + final_byte);
        }
        return end + 1;
    }

    // One character, UTF-8 or ASCII; C1 controls, which some terminals act on, are faults.
    std::size_t printable(std::string_view bytes, std::size_t i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        char32_t cp = lead;
        if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0x80) {
            fault("not UTF-8: lead byte " + std::to_string(lead));
            return i + 1;
        }
        if (i + length > bytes.size()) {
            fault("character cut off");
            return bytes.size();
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                fault("not UTF-8: continuation byte " + std::to_string(next));
                return i + 1;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp >= 0x80 && cp <= 0x9F) {
            fault("C1 control " + std::to_string(cp));
        }
        if (pending_wrap_) {
            fault("glyph that wraps to the next line");
        } else {
            cells_[static_cast<std::size_t>(y_ - 1)][static_cast<std::size_t>(x_ - 1)] =
                std::string(bytes.substr(i, length));
            ++glyphs;
            if (x_ == columns_) {
                pending_wrap_ = true;
            } else {
                ++x_;
            }
        }
        return i + length;
    }

    void scroll() {
        cells_.erase(cells_.begin());
        cells_.emplace_back(static_cast<std::size_t>(columns_), " ");
        ++scrolls;
    }

    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::vector<std::string>> cells_;
    int x_ = 1;
    int y_ = 1;
    bool pending_wrap_ = false;
};

// Where the terminal differs from what it must show for a screen: its top-left cells as
// glyphs, blank elsewhere; `shift` rows of the screen have scrolled off its top.
inline std::optional<std::string> crop_mismatch(const ModelTerminal& model, const TextScreen& screen, bool utf8,
                                                int shift = 0) {
    for (int y = 1; y <= model.rows(); ++y) {
        const int screen_y = y + shift;
        for (int x = 1; x <= model.columns(); ++x) {
            // A row under the drawn ones is blank: a scroll brought it in.
            const bool inside = x <= screen_columns && screen_y >= 1 && screen_y <= std::min(screen_rows, model.rows());
            const std::string expected = inside ? glyph(screen.at(x, screen_y), utf8) : " ";
            if (model.at(x, y) != expected) {
                return "terminal cell " + std::to_string(x) + "," + std::to_string(y) + " shows '" + model.at(x, y) +
                       "', expected '" + expected + "'";
            }
        }
    }
    return std::nullopt;
}

}  // namespace tambrix::test
