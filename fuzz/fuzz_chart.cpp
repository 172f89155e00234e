// The bar chart renderer over any count, peak, flag and values.
//
// On a screen whose every cell holds a marker, the renderer may change only the cells of its
// axes (column 8, rows 5 to 19; row 19 from column 9), its scale values (rows 6 and 12, left
// of the axis) and its bars (bar columns, rows 1 to 18), each with its own glyphs; rows 20 to
// 25 stay as they were and the cursor ends at (1, 23). When the arguments are what the pages
// pass (up to 24 values from 0 to the true peak), every bar is exactly as high as the rules say.
// Every cell it draws has the kind of what it drew (a bar's step by its row, the axes frame,
// the scale values labels), and the colour rows of the screen, without their colours, are
// its plain rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ansi_text.h"
#include "pages/bar_chart.h"
#include "screen/ansi.h"
#include "screen/capture.h"
#include "screen/glyphs.h"
#include "screen/text_screen.h"

namespace {

using tambrix::CellKind;
using tambrix::TextScreen;

constexpr unsigned char marker = '.';
constexpr unsigned char label = 'L';
using tambrix::glyph::corner;
using tambrix::glyph::full_block;
using tambrix::glyph::half_block;
using tambrix::glyph::horizontal_line;
using tambrix::glyph::scale_mark;
using tambrix::glyph::vertical_line;

[[noreturn]] void fault(const char* what, int x, int y) {
    std::fprintf(stderr, "fuzz_chart: %s at column %d, row %d\n", what, x, y);
    std::abort();
}

void check(bool condition, const char* what, int x = 0, int y = 0) {
    if (!condition) {
        fault(what, x, y);
    }
}

// Every cell a marker (the label row its own), except the last cell: writing it would scroll.
void fill(TextScreen& screen) {
    for (int y = 1; y <= tambrix::screen_rows; ++y) {
        for (int x = 1; x <= tambrix::screen_columns; ++x) {
            if (x == tambrix::screen_columns && y == tambrix::screen_rows) {
                continue;
            }
            screen.move(x, y);
            screen.put_char(y == 20 ? label : marker);
        }
    }
}

// The column of bar i as the rules give it.
int model_column(int i, int count, int myflag) {
    const int spacing = count > 17 ? 2 : 3;
    if (myflag != 0 && i > 9) {
        return i * (spacing + 1) + 1;
    }
    return 10 + i * spacing;
}

// A scale value's characters: digits, or a shortened value such as 10.1M.
bool is_scale_character(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'K' || c == 'M' || c == 'G';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool small = input.ConsumeBool();
    const int count = small ? input.ConsumeIntegralInRange(-2, 40) : input.ConsumeIntegral<int>();
    const int myflag = input.ConsumeIntegralInRange(-1, 2);
    const bool true_peak = input.ConsumeBool();
    const int wild_peak = input.ConsumeIntegral<int>();
    const int start_x = input.ConsumeIntegralInRange(0, 81);
    const int start_y = input.ConsumeIntegralInRange(0, 26);
    std::vector<int> values;
    while (input.remaining_bytes() > 0 && values.size() < 48) {
        values.push_back(small ? input.ConsumeIntegralInRange(-3, 40000) : input.ConsumeIntegral<int>());
    }
    const int bars = std::clamp(count, 0, static_cast<int>(values.size()));
    int peak = 0;
    for (int i = 0; i < bars; ++i) {
        peak = std::max(peak, values[static_cast<std::size_t>(i)]);
    }
    const int biggest = true_peak ? peak : wild_peak;

    TextScreen screen;
    fill(screen);
    screen.move(start_x, start_y);
    const TextScreen before = screen;
    tambrix::bar_chart_to_screen(screen, values, count, biggest, myflag);

    check(screen.cursor_x() == 1 && screen.cursor_y() == 23, "cursor not left at the status row");
    std::array<bool, tambrix::screen_columns + 1> is_bar_column{};
    for (int i = 0; i < bars; ++i) {
        const int column = model_column(i, bars, myflag);
        if (column <= tambrix::screen_columns) {
            is_bar_column[static_cast<std::size_t>(column)] = true;
        }
    }
    for (int y = 1; y <= tambrix::screen_rows; ++y) {
        for (int x = 1; x <= tambrix::screen_columns; ++x) {
            const unsigned char was = before.at(x, y);
            const unsigned char now = screen.at(x, y);
            if (now == was) {
                continue;
            }
            const bool bar =
                y <= 18 && is_bar_column[static_cast<std::size_t>(x)] && (now == full_block || now == half_block);
            const bool axis = x == 8 && ((y >= 5 && y <= 18 && now == vertical_line) ||
                                         ((y == 6 || y == 12) && now == scale_mark) || (y == 19 && now == corner));
            const bool base = y == 19 && x >= 9 && x <= 8 + 3 * bars && now == horizontal_line;
            // A scale value ends left of the axis, however wide.
            const bool scale = (y == 6 || y == 12) && x <= 7 && is_scale_character(now);
            check(bar || axis || base || scale, "a cell outside the chart was written", x, y);
            const CellKind kind = screen.kind_at(x, y);
            if (bar) {
                const CellKind step = now == half_block ? CellKind::bar_stub
                                      : y >= 15         ? CellKind::bar_low
                                      : y >= 11         ? CellKind::bar_middle
                                                        : CellKind::bar_high;
                check(kind == step, "a bar's block has the wrong kind", x, y);
            } else {
                check(kind == (scale ? CellKind::label : CellKind::frame), "a chart cell has the wrong kind", x, y);
            }
        }
    }
    check(tambrix::test::without_sgr(tambrix::capture_ansi_rows(screen, 1, tambrix::screen_rows)) ==
              tambrix::capture_rows(screen, 1, tambrix::screen_rows),
          "the colour rows are not the plain rows");
    for (int x = 8; x <= 8 + std::min(3 * bars, 72); ++x) {
        check(screen.at(x, 19) == (x == 8 ? corner : horizontal_line), "the horizontal axis has a gap", x, 19);
    }
    for (int y = 5; y <= 18; ++y) {
        const unsigned char expected = y == 6 || y == 12 ? scale_mark : vertical_line;
        check(screen.at(8, y) == expected, "the vertical axis has a gap", 8, y);
    }

    // What the pages pass: every bar exactly as high as its value says.
    if (!true_peak || count < 0 || count > 24 || count > static_cast<int>(values.size()) || peak > 1000000) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (values[static_cast<std::size_t>(i)] < 0) {
            return 0;
        }
    }
    const int divisor = biggest < 48 ? 12 : 50;
    const int chartmax = std::max(1, (divisor / 2 + biggest - 1) / divisor) * divisor;
    const int per_block = chartmax / 12;
    for (int i = 0; i < count; ++i) {
        const int column = model_column(i, count, myflag);
        const int blocks = values[static_cast<std::size_t>(i)] / per_block;
        for (int y = 1; y <= 18; ++y) {
            const int block = 18 - y;
            unsigned char expected = before.at(column, y);
            if (blocks == 0 && block == 0) {
                expected = half_block;
            } else if (block < blocks) {
                expected = full_block;
            } else if (column == 8 || ((y == 6 || y == 12) && column <= 10)) {
                continue;
            }
            check(screen.at(column, y) == expected, "a bar has the wrong height", column, y);
        }
    }
    return 0;
}
