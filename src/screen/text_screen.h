#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tambrix {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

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

    [[nodiscard]] bool cursor_hidden() const { return cursor_hidden_; }
    [[nodiscard]] int cursor_x() const { return x_; }
    [[nodiscard]] int cursor_y() const { return y_; }
    // A cell outside the grid reads as 0: nothing outside the grid exists.
    [[nodiscard]] unsigned char at(int x, int y) const;
    // The 80 cells of row y (1 to 25); an empty view for any other row.
    [[nodiscard]] std::string_view row(int y) const;

private:
    void store(unsigned char byte);
    void newline();
    void scroll();

    std::array<std::array<char, screen_columns>, screen_rows> cells_{};
    int x_ = 1;  // cursor column, always 1 to 80
    int y_ = 1;  // cursor row, always 1 to 25
    bool cursor_hidden_ = false;
};

}  // namespace tambrix
