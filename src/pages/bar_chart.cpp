#include "pages/bar_chart.h"
#include "pages/count_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "screen/glyphs.h"

namespace tambrix {

namespace {

constexpr int left = 8;
using glyph::corner;
using glyph::full_block;
using glyph::half_block;
using glyph::horizontal_line;
using glyph::scale_mark;
using glyph::vertical_line;

int spacing_for(int count) {
    return count > 17 ? 2 : 3;
}

// A value of four digits or more would lose its last digit under the scale mark from
// column 5, so it ends in column 7 instead; one too wide for columns 1 to 7 is shortened.
void print_scale_value(TextScreen& screen, int value, int row) {
    const std::string text = count_text(value, 7);
    const int width = static_cast<int>(text.size());
    const int column = width <= 3 ? 5 : std::max(1, 8 - width);
    screen.set_kind(CellKind::label);
    screen.move(column, row);
    screen.print(text);
    screen.set_kind(CellKind::frame);
}

// A block's colour step is its height on the chart, so that the tallest bars stand out.
CellKind block_kind(int row) {
    if (row >= 15) {
        return CellKind::bar_low;
    }
    return row >= 11 ? CellKind::bar_middle : CellKind::bar_high;
}

}  // namespace

// Rounds to a multiple of 12 or 50, sometimes downward: 19 gives (6 + 18) / 12 = 2 steps, so 24,
// but 18 gives 12. At least one step is kept, so the block size derived from the result is never
// zero.
int chart_max(int biggest) {
    const int divisor = biggest < 48 ? 12 : 50;
    std::int64_t steps = (std::int64_t{divisor} / 2 + biggest - 1) / divisor;
    steps = std::max<std::int64_t>(steps, 1);
    return static_cast<int>(std::min<std::int64_t>(steps * divisor, INT32_MAX));
}

// With the flag set, bars from 10 on step by one column more: for 24 bars, bar 9 stands at 28, bar
// 10 at 31 and bar 11 at 34.
int bar_column(int i, int count, int myflag) {
    const int spacing = spacing_for(count);
    if (myflag != 0 && i > 9) {
        return i * spacing + i + left - 7;
    }
    return left + 2 + i * spacing;
}

void bar_chart_to_screen(TextScreen& screen, std::span<const int> newbuffer, int count, int biggest, int myflag) {
    count = std::clamp(count, 0, static_cast<int>(newbuffer.size()));
    screen.set_kind(CellKind::frame);
    for (int row = 5; row <= 18; ++row) {
        screen.move(left, row);
        screen.put_char(vertical_line);
    }
    screen.move(left, 19);
    screen.put_char(corner);
    for (int x = 0; x < 3 * count && x + 9 <= screen_columns; ++x) {
        screen.move(x + 9, 19);
        screen.put_char(horizontal_line);
    }

    const int chartmax = chart_max(biggest);
    print_scale_value(screen, chartmax, 6);
    screen.move(left, 6);
    screen.printf("%c", scale_mark);
    print_scale_value(screen, chartmax / 2, 12);
    screen.move(left, 12);
    screen.printf("%c", scale_mark);

    const int times_per_block = chartmax / 12;
    for (int i = 0; i < count; ++i) {
        const int column = bar_column(i, count, myflag);
        if (column > screen_columns) {
            break;
        }
        int blocks = newbuffer[static_cast<std::size_t>(i)] / times_per_block;
        bool blockflag = false;
        if (blocks == 0) {
            blocks = 1;
            blockflag = true;
        }
        // Block x lies on row 18 - x; a bar taller than the screen stops at row 1.
        for (int x = 0; x < blocks && 18 - x >= 1; ++x) {
            screen.move(column, 18 - x);
            screen.set_kind(blockflag ? CellKind::bar_stub : block_kind(18 - x));
            screen.printf("%c", blockflag ? half_block : full_block);
            blockflag = false;
        }
    }
    screen.set_kind(CellKind::text);
    screen.move(1, 23);
}

}  // namespace tambrix
