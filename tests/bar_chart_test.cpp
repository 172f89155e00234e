// The chart the time, bulletin and door pages share: its scale, where its bars stand, and
// that nothing it is handed makes it write where it should not.
#include "pages/bar_chart.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "chart_cells.h"
#include "harness.h"

namespace tambrix::test {
namespace {

// The screen a chart is expected to leave, put together cell by cell from the layout.
class Picture {
public:
    Picture() { rows_.fill(std::string(screen_columns, ' ')); }

    void put(int x, int y, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int column = x + static_cast<int>(i);
            if (column >= 1 && column <= screen_columns && y >= 1 && y <= screen_rows) {
                rows_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(column - 1)] = text[i];
            }
        }
    }
    void put(int x, int y, char glyph) { put(x, y, std::string_view(&glyph, 1)); }

    // Axes for `count` bars, three columns of horizontal axis per bar, never past column 80.
    void axes(int count) {
        for (int y = 5; y <= 18; ++y) {
            put(8, y, vertical);
        }
        put(8, 19, corner);
        for (int x = 9; x <= 8 + 3 * count && x <= screen_columns; ++x) {
            put(x, 19, horizontal);
        }
    }
    // Columns 1 to 8 of the two scale rows, the mark included.
    void scale(std::string_view top, std::string_view middle) {
        put(1, 6, top);
        put(1, 12, middle);
    }
    // A bar of `blocks` full blocks from row 18 up; 0 blocks is the half block.
    void bar(int x, int blocks) {
        if (blocks == 0) {
            put(x, 18, half);
            return;
        }
        for (int k = 0; k < blocks && 18 - k >= 1; ++k) {
            put(x, 18 - k, full);
        }
    }

    [[nodiscard]] const std::string& row(int y) const { return rows_[static_cast<std::size_t>(y - 1)]; }

private:
    std::array<std::string, screen_rows> rows_;
};

constexpr std::string_view scale_12 = "    12 \xC5";
constexpr std::string_view scale_6 = "    6  \xC5";

void expect_screen(const TextScreen& screen, const Picture& picture) {
    for (int y = 1; y <= screen_rows; ++y) {
        EXPECT_EQ(row_of(screen, y), picture.row(y)) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 23);
}

// The whole height of column x, and of a bar there.
std::string bar_cells(const TextScreen& screen, int x) {
    return chart_column(screen, x, 1);
}
std::string bar_of(int blocks) {
    return bar_rows(blocks, 1);
}

TextScreen chart(const std::vector<int>& values, int count, int biggest, int myflag) {
    TextScreen screen;
    bar_chart_to_screen(screen, values, count, biggest, myflag);
    return screen;
}

// The scale top as the layout states it: the peak taken to the nearest multiple of the
// step (12 below 48, 50 from 48 on), an exact half going down, never below one step.
int nearest_step(int biggest) {
    const int step = biggest < 48 ? 12 : 50;
    const int below = biggest / step;
    const int rest = biggest % step;
    const int steps = 2 * rest > step ? below + 1 : below;
    return (steps < 1 ? 1 : steps) * step;
}

TEST(BarChartScale, TopFollowsTheNearestStepForEveryPeakInRange) {
    for (int biggest = 0; biggest <= 32743; ++biggest) {
        ASSERT_EQ(chart_max(biggest), nearest_step(biggest)) << "peak " << biggest;
    }
}

struct ScaleCase {
    int biggest;
    int divisor;
    int chartmax;
    int per_block;    // counts one block stands for
    int peak_blocks;  // 0: the half block
    int peak_top_row;
    std::string_view top_cells;     // columns 1 to 8 of row 6
    std::string_view middle_cells;  // columns 1 to 8 of row 12
};

class BarChartScaleExamples : public ::testing::TestWithParam<ScaleCase> {};

// Bar 0 is the peak; bars 1 to 3 hold one count less than a block, exactly one block and
// one count less than two blocks, which shows the counts per block and that a remainder
// never adds a half block on top.
TEST_P(BarChartScaleExamples, ScaleValuesMarksAndPeakBar) {
    const ScaleCase& c = GetParam();
    ASSERT_EQ(c.chartmax % c.divisor, 0);
    ASSERT_EQ(19 - (c.peak_blocks == 0 ? 1 : c.peak_blocks), c.peak_top_row);
    const TextScreen screen = chart({c.biggest, c.per_block - 1, c.per_block, 2 * c.per_block - 1}, 4, c.biggest, 0);

    EXPECT_EQ(cells(screen, 1, 6, 8), c.top_cells);
    EXPECT_EQ(cells(screen, 1, 12, 8), c.middle_cells);
    EXPECT_EQ(bar_cells(screen, 10), bar_of(c.peak_blocks));
    EXPECT_EQ(bar_cells(screen, 13), bar_of(0));
    EXPECT_EQ(bar_cells(screen, 16), bar_of(1));
    EXPECT_EQ(bar_cells(screen, 19), bar_of(1));
}

INSTANTIATE_TEST_SUITE_P(Examples, BarChartScaleExamples,
                         ::testing::Values(ScaleCase{0, 12, 12, 1, 0, 18, scale_12, scale_6},
                                           ScaleCase{11, 12, 12, 1, 11, 8, scale_12, scale_6},
                                           ScaleCase{12, 12, 12, 1, 12, 7, scale_12, scale_6},
                                           ScaleCase{18, 12, 12, 1, 18, 1, scale_12, scale_6},
                                           ScaleCase{19, 12, 24, 2, 9, 10, "    24 \xC5", "    12 \xC5"},
                                           ScaleCase{47, 12, 48, 4, 11, 8, "    48 \xC5", "    24 \xC5"},
                                           ScaleCase{48, 50, 50, 4, 12, 7, "    50 \xC5", "    25 \xC5"},
                                           ScaleCase{75, 50, 50, 4, 18, 1, "    50 \xC5", "    25 \xC5"},
                                           ScaleCase{125, 50, 100, 8, 15, 4, "    100\xC5", "    50 \xC5"},
                                           // From four digits on a value ends in column 7, left of the mark.
                                           ScaleCase{976, 50, 1000, 83, 11, 8, "   1000\xC5", "    500\xC5"},
                                           ScaleCase{1000, 50, 1000, 83, 12, 7, "   1000\xC5", "    500\xC5"},
                                           ScaleCase{1976, 50, 2000, 166, 11, 8, "   2000\xC5", "   1000\xC5"},
                                           ScaleCase{32743, 50, 32750, 2729, 11, 8, "  32750\xC5", "  16375\xC5"},
                                           ScaleCase{9999950, 50, 9999950, 833329, 12, 7, "9999950\xC5", "4999975\xC5"},
                                           // Eight digits and more are shortened, ending in column 7.
                                           ScaleCase{10100000, 50, 10100000, 841666, 12, 7, "  10.1M\xC5",
                                                     "5050000\xC5"}),
                         [](const ::testing::TestParamInfo<ScaleCase>& param_info) {
                             return "Peak" + std::to_string(param_info.param.biggest);
                         });

// The layout's examples of where bars stand: first column, step, count.
std::vector<int> columns_from(int first, int step, int n) {
    std::vector<int> columns;
    columns.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        columns.push_back(first + i * step);
    }
    return columns;
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct PlacementCase {
    const char* name;
    int count;
    int myflag;
    std::vector<int> columns;
    int axis_end;
};

class BarChartPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(BarChartPlacement, BarsStandInTheirColumns) {
    const PlacementCase& c = GetParam();
    ASSERT_EQ(c.columns.size(), static_cast<std::size_t>(c.count));
    const TextScreen screen = chart(std::vector<int>(static_cast<std::size_t>(c.count), 5), c.count, 5, c.myflag);

    Picture picture;
    picture.axes(c.count);
    picture.scale(scale_12, scale_6);
    for (int column : c.columns) {
        picture.bar(column, 5);
    }
    expect_screen(screen, picture);
    EXPECT_EQ(screen.at(c.axis_end, 19), 0xC4);
    EXPECT_EQ(screen.at(c.axis_end + 1, 19), c.axis_end == 80 ? 0 : ' ');
}

INSTANTIATE_TEST_SUITE_P(
    Columns, BarChartPlacement,
    ::testing::Values(
        PlacementCase{"OneBar", 1, 0, {10}, 11}, PlacementCase{"Seventeen", 17, 0, columns_from(10, 3, 17), 59},
        PlacementCase{"Eighteen", 18, 0, columns_from(10, 2, 18), 62},
        PlacementCase{"SeventeenTwoDigit", 17, 1, joined(columns_from(10, 3, 10), columns_from(41, 4, 7)), 59},
        PlacementCase{"EighteenTwoDigit", 18, 1, joined(columns_from(10, 2, 10), columns_from(31, 3, 8)), 62},
        PlacementCase{"TimeChart", 24, 1, joined(columns_from(10, 2, 10), columns_from(31, 3, 14)), 80},
        PlacementCase{"TwentyFour", 24, 0, columns_from(10, 2, 24), 80},
        PlacementCase{"TenTwoDigitChangesNothing", 10, 1, columns_from(10, 3, 10), 38}),
    [](const ::testing::TestParamInfo<PlacementCase>& param_info) { return std::string(param_info.param.name); });

TEST(BarChart, NoBarsDrawsAxisCornerAndScaleOnly) {
    Picture picture;
    picture.axes(0);
    picture.scale(scale_12, scale_6);
    expect_screen(chart({}, 0, 0, 1), picture);
    // Values handed with a count of 0 are not bars; a negative count is none either.
    expect_screen(chart({4, 9}, 0, 9, 0), picture);
    expect_screen(chart({4, 9}, -3, 9, 0), picture);
}

TEST(BarChart, ZeroValuesShowHalfBlocksOnRow18) {
    const TextScreen screen = chart(std::vector<int>(24, 0), 24, 0, 1);
    Picture picture;
    picture.axes(24);
    picture.scale(scale_12, scale_6);
    for (int column : joined(columns_from(10, 2, 10), columns_from(31, 3, 14))) {
        picture.bar(column, 0);
    }
    expect_screen(screen, picture);
}

// Bars are drawn last: over the page frame on rows 3 to 5 and up to row 1, never over the
// labels of row 20.
TEST(BarChart, TallBarsCoverWhatStandsInTheirCells) {
    TextScreen screen;
    Picture picture;
    const std::string text(screen_columns, 'x');
    for (int y : {1, 2, 3, 4, 5, 20}) {
        screen.move(1, y);
        screen.print(text);
        picture.put(1, y, text);
    }
    bar_chart_to_screen(screen, std::vector<int>{18, 16, 15, 14, 13}, 5, 18, 0);

    picture.axes(5);
    picture.scale(scale_12, scale_6);
    picture.bar(10, 18);
    picture.bar(13, 16);
    picture.bar(16, 15);
    picture.bar(19, 14);
    picture.bar(22, 13);
    expect_screen(screen, picture);
    EXPECT_EQ(bar_cells(screen, 10), std::string(18, full));
    EXPECT_EQ(bar_cells(screen, 13).substr(0, 3), "xx\xDB");
    EXPECT_EQ(bar_cells(screen, 22).substr(0, 6), "xxxxx\xDB");
}

// Whatever the chart is handed, what lands on the screen is the chart and nothing else.
TEST(BarChart, ValuesAboveThePeakStopAtRow1) {
    const TextScreen screen = chart({40, 3}, 2, 3, 0);
    Picture picture;
    picture.axes(2);
    picture.scale(scale_12, scale_6);
    picture.bar(10, 18);
    picture.bar(13, 3);
    expect_screen(screen, picture);
}

// Also quickly: the blocks that cannot be shown are not walked through one by one.
TEST(BarChart, HugeValueStopsAtRow1) {
    const TextScreen screen = chart({INT_MAX}, 1, 18, 1);
    Picture picture;
    picture.axes(1);
    picture.scale(scale_12, scale_6);
    picture.bar(10, 18);
    expect_screen(screen, picture);
}

TEST(BarChart, NegativeValuesDrawAtMostAHalfBlock) {
    for (const int biggest : {5, 1000}) {
        const TextScreen screen = chart({-1, -30, 5, INT_MIN}, 4, biggest, 0);
        Picture picture;
        picture.axes(4);
        if (biggest == 5) {
            picture.scale(scale_12, scale_6);
            picture.bar(16, 5);
        } else {
            picture.scale("   1000\xC5", "    500\xC5");
            picture.bar(16, 0);
        }
        // A negative value less than a block reads as one like a zero does; any other
        // negative value draws nothing.
        for (int column : {10, 13, 19}) {
            const unsigned char glyph = screen.at(column, 18);
            EXPECT_TRUE(glyph == ' ' || glyph == 0xDC) << "column " << column;
            picture.put(column, 18, static_cast<char>(glyph));
        }
        expect_screen(screen, picture);
    }
}

TEST(BarChart, NegativePeakGivesTheSmallestScale) {
    Picture picture;
    picture.axes(1);
    picture.scale(scale_12, scale_6);
    picture.bar(10, 0);
    expect_screen(chart({0}, 1, -500, 0), picture);
    expect_screen(chart({0}, 1, INT_MIN, 0), picture);
}

// A peak past the 16-bit range still scales without overflow, and its scale values,
// shortened, end in column 7 left of their marks.
TEST(BarChart, HugePeakStaysOnTheScreen) {
    const TextScreen screen = chart({INT_MAX, 0}, 2, INT_MAX, 0);
    EXPECT_EQ(bar_cells(screen, 10), bar_of(12));
    EXPECT_EQ(bar_cells(screen, 13), bar_of(0));
    EXPECT_EQ(cells(screen, 1, 6, 8), "  2.14G\xC5");
    EXPECT_EQ(cells(screen, 1, 12, 8), "  1.07G\xC5");
    for (int y = 20; y <= screen_rows; ++y) {
        EXPECT_EQ(row_of(screen, y), std::string(screen_columns, ' ')) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 23);
}

TEST(BarChart, MoreThan24BarsStopAtColumn80) {
    {
        const TextScreen screen = chart(std::vector<int>(40, 5), 40, 5, 0);
        Picture picture;
        picture.axes(40);
        picture.scale(scale_12, scale_6);
        for (int column : columns_from(10, 2, 36)) {  // the last one in column 80
            picture.bar(column, 5);
        }
        expect_screen(screen, picture);
    }
    {
        const TextScreen screen = chart(std::vector<int>(30, 5), 30, 5, 1);
        Picture picture;
        picture.axes(30);
        picture.scale(scale_12, scale_6);
        for (int column : joined(columns_from(10, 2, 10), columns_from(31, 3, 17))) {  // up to column 79
            picture.bar(column, 5);
        }
        expect_screen(screen, picture);
    }
}

// A count beyond the values handed draws the values there are, no more.
TEST(BarChart, CountBeyondTheValuesDrawsOnlyTheValues) {
    const TextScreen screen = chart(std::vector<int>(24, 5), 30, 5, 1);
    Picture picture;
    picture.axes(24);
    picture.scale(scale_12, scale_6);
    for (int column : joined(columns_from(10, 2, 10), columns_from(31, 3, 14))) {
        picture.bar(column, 5);
    }
    expect_screen(screen, picture);
}

}  // namespace
}  // namespace tambrix::test
