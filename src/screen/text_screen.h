#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tambrix {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

// What a cell shows, as the page that drew it knows it: the colour bulletins give each kind
// its own colour, so a header word that spells a number is still a header word. A cell that
// nothing has drawn on since the screen was cleared is blank.
enum class CellKind : unsigned char {
    blank,
    text,        // the words between the figures
    frame,       // box lines and chart axes
    title,       // the header words and each page's title
    label,       // axis captions, bar labels and the scale values
    figure,      // counts and dates
    bar_low,     // a bar's blocks by their height on the chart: rows 15 to 18,
    bar_middle,  // rows 11 to 14,
    bar_high,    // and above
    bar_stub,    // the half block of a bar under one block, none included
};

// The 80 x 25 text screen: the one truth that pages draw on and the capture reads back.
// Columns and rows count from 1. A cell holds one code page 437 byte; only the newline is
// special in printed text, every other byte lands in its cell as it is.
class TextScreen {
public:
    TextScreen();

    void clear();
    // A position off the screen leaves the cursor where it was, as the console did.
    void move(int x, int y);
    void print(std::string_view text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the byte into the cell at the cursor, whatever it is (the newline included).
    void put_char(unsigned char byte);
    // The cell under the cursor, character in the low byte and attribute in the high byte.
    [[nodiscard]] std::uint16_t get_char() const;
    void hide_cursor() { cursor_hidden_ = true; }
    // The kind of every cell written from now on, until the next call; clear() keeps it.
    void set_kind(CellKind kind) { kind_ = kind; }

    [[nodiscard]] bool cursor_hidden() const { return cursor_hidden_; }
    [[nodiscard]] int cursor_x() const { return x_; }
    [[nodiscard]] int cursor_y() const { return y_; }
    // A cell outside the grid reads as 0: nothing outside the grid exists.
    [[nodiscard]] unsigned char at(int x, int y) const;
    // The 80 cells of row y (1 to 25); an empty view for any other row.
    [[nodiscard]] std::string_view row(int y) const;
    // A cell outside the grid is blank.
    [[nodiscard]] CellKind kind_at(int x, int y) const;

private:
    void store(unsigned char byte);
    void newline();
    void scroll();

    std::array<std::array<char, screen_columns>, screen_rows> cells_{};
    std::array<std::array<CellKind, screen_columns>, screen_rows> kinds_{};  // beside each cell
    CellKind kind_ = CellKind::text;                                         // what the next cell written is
    int x_ = 1;                                                              // cursor column, always 1 to 80
    int y_ = 1;                                                              // cursor row, always 1 to 25
    bool cursor_hidden_ = false;
};

}  // namespace tambrix
