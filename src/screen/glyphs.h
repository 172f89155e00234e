#pragma once

// The code page 437 bytes that the charts are drawn with, named by what they show; the
// pages, the tests and the fuzz targets all take them from here.
namespace tambrix::glyph {

inline constexpr unsigned char vertical_line = 0xB3;    // the axis up the left of a chart
inline constexpr unsigned char corner = 0xC0;           // where the two axes meet
inline constexpr unsigned char horizontal_line = 0xC4;  // the axis along the bottom
inline constexpr unsigned char scale_mark = 0xC5;       // a scale value's mark on the axis
inline constexpr unsigned char full_block = 0xDB;       // a bar's body
inline constexpr unsigned char half_block = 0xDC;       // a bar's top, and the whole of an empty one

}  // namespace tambrix::glyph
