#pragma once

#include <cstddef>
#include <string>

#include "screen/glyphs.h"
#include "screen/text_screen.h"

namespace tambrix::test {

// The chart glyphs as the chars of a screen row.
inline constexpr char vertical = static_cast<char>(glyph::vertical_line);
inline constexpr char corner = static_cast<char>(glyph::corner);
inline constexpr char horizontal = static_cast<char>(glyph::horizontal_line);
inline constexpr char mark = static_cast<char>(glyph::scale_mark);
inline constexpr char full = static_cast<char>(glyph::full_block);
inline constexpr char half = static_cast<char>(glyph::half_block);

// Bars rise from row 18. Column x from row `top` down to row 18, top first.
inline std::string chart_column(const TextScreen& screen, int x, int top) {
    std::string column;
    for (int y = top; y <= 18; ++y) {
        column += static_cast<char>(screen.at(x, y));
    }
    return column;
}

// Those rows for a bar of `blocks` full blocks on a blank screen; 0 is the half block.
inline std::string bar_rows(int blocks, int top) {
    const int height = 18 - top + 1;
    const auto rows = static_cast<std::size_t>(height);
    if (blocks == 0) {
        return std::string(rows - 1, ' ') + half;
    }
    return std::string(rows - static_cast<std::size_t>(blocks), ' ') +
           std::string(static_cast<std::size_t>(blocks), full);
}

}  // namespace tambrix::test
