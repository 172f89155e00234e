#pragma once

#include "screen/glyphs.h"

namespace tambrix::test {

// The chart glyphs as the chars of a screen row.
inline constexpr char vertical = static_cast<char>(glyph::vertical_line);
inline constexpr char corner = static_cast<char>(glyph::corner);
inline constexpr char horizontal = static_cast<char>(glyph::horizontal_line);
inline constexpr char mark = static_cast<char>(glyph::scale_mark);
inline constexpr char full = static_cast<char>(glyph::full_block);
inline constexpr char half = static_cast<char>(glyph::half_block);

}  // namespace tambrix::test
