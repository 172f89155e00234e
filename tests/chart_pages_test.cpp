// The time, bulletin and door pages: their frames, labels under the bars, the rate line,
// and the capture of the time page into its bulletin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart_cells.h"
#include "harness.h"
#include "pages/pages.h"

namespace tambrix::test {
namespace {

// Both scale labels are exactly eight characters wide, so their last char lands in column 8 and
// takes the place of the vertical axis there. They stand in rows 6 and 12, that is row 18 minus
// the value.
constexpr std::string_view scale_12 = "    12 \xC5";
constexpr std::string_view scale_6 = "    6  \xC5";

// Parentheses pick the constructor that takes a count and a char; braces would pick the
// initializer-list one and give a two-char string.
const std::string blank_row(screen_columns, ' ');

// `text` laid over `row` from column x (1-based), cut at column 80.
std::string over(std::string row, int x, std::string_view text) {
    // The second condition does the cutting and keeps the row's length unchanged: 20 chars laid at
    // column 62 fill indexes 61 to 79, and the last one is dropped. Nothing wraps here, so tests
    // that expect wrapped text lay the rest over the next row themselves.
    for (std::size_t i = 0; i < text.size() && x - 1 + i < row.size(); ++i) {
        row[static_cast<std::size_t>(x - 1) + i] = text[i];
    }
    return row;
}

std::string at_column(int x, std::string_view text) {
    return over(blank_row, x, text);
}

// The second member is the index of the last char, not the length, and stays 0 for an empty text
// instead of becoming -1. For `board`, 21 chars give 20, and 40 - 20 / 2 is the column 30 the
// tests expect.
PageHeader header_of(std::string_view text) {
    return {text, text.empty() ? 0 : static_cast<int>(text.size()) - 1};
}

// Three header words, each followed by a space: hcount 20, printed from column 30.
constexpr std::string_view board = "The Glimmerdowns BBS ";
const DateRange march{.bmonth = 3, .bday = 1, .byear = 93, .emonth = 3, .eday = 21, .eyear = 93};
constexpr std::string_view march_line = "From  3/ 1/93 to  3/21/93";

// Each call draws on a new screen, so no cell survives from an earlier page. The three page
// helpers share one signature, which lets the test at the end hold them in one function pointer
// type.
TextScreen time_page(const Tallies& tallies, std::string_view header = board) {
    TextScreen screen;
    draw_time_page(screen, tallies, march, header_of(header));
    return screen;
}

TextScreen bulletin_page(const Tallies& tallies, std::string_view header = board) {
    TextScreen screen;
    draw_bulletin_page(screen, tallies, march, header_of(header));
    return screen;
}

TextScreen door_page(const Tallies& tallies, std::string_view header = board) {
    TextScreen screen;
    draw_door_page(screen, tallies, march, header_of(header));
    return screen;
}

// Rows 6 to 18 of column x, the chart under the frame, and of a bar of up to 13 blocks there.
std::string bar_cells(const TextScreen& screen, int x) {
    return chart_column(screen, x, 6);
}
// With 13 rows, bar_of(12) is one blank above twelve full blocks, while bar_of(0) is twelve blanks
// above the half block that an empty slot shows.
std::string bar_of(int blocks) {
    return bar_rows(blocks, 6);
}

// Row 19 for `bars` bars: the corner and three columns of axis per bar.
std::string axis_row(int bars) {
    std::string row = at_column(8, std::string(1, corner));
    // Columns 9 to 80 leave room for 72 axis cells, which 24 bars fill exactly; 23 bars end in
    // column 77, and 0 bars leave the corner alone.
    return over(row, 9, std::string(static_cast<std::size_t>(std::min(3 * bars, 72)), horizontal));
}

// Column of hour h on the time page, as its label table has it.
int hour_column(int h) {
    // A one-digit label with its space takes two columns and a two-digit label three. From hour 10
    // on the label begins in column 3 * h and the bar stands one further, over the last digit:
    // hour 10 has its label in 30 and its bar in 31.
    return h < 10 ? 10 + 2 * h : 3 * h + 1;
}

constexpr std::string_view hour_labels = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 ";

TEST(TimePage, RowsHoldWhatTheLayoutSays) {
    Tallies tallies;
    tallies.totalCallers = 737;
    // The last two counts are 0, so nothing may be printed for 19200 or 38400 baud, and row 23 is
    // expected blank below.
    tallies.baudtally = {1, 2, 3, 4, 0, 0};
    const TextScreen screen = time_page(tallies);

    EXPECT_EQ(row_of(screen, 1), blank_row);
    EXPECT_EQ(row_of(screen, 2), blank_row);
    EXPECT_EQ(row_of(screen, 3), over(at_column(2, "# of callers"), 30, board));
    EXPECT_EQ(row_of(screen, 4), at_column(21, "This represents a total of 737 callers"));
    EXPECT_EQ(row_of(screen, 5), over(at_column(8, std::string(1, vertical)), 27, march_line));
    EXPECT_EQ(cells(screen, 1, 6, 8), scale_12);
    EXPECT_EQ(cells(screen, 1, 12, 8), scale_6);
    EXPECT_EQ(row_of(screen, 19), axis_row(24));
    // The literal code pins the glyph itself and shows that the axis of 24 bars reaches the last
    // column; axis_row alone would follow any change of the constant.
    EXPECT_EQ(screen.at(80, 19), 0xC4);
    EXPECT_EQ(row_of(screen, 20), over(at_column(1, "Time"), 10, hour_labels));
    EXPECT_EQ(cells(screen, 69, 20, 3), "23 ");
    EXPECT_EQ(row_of(screen, 21), blank_row);
    EXPECT_EQ(row_of(screen, 22),
              at_column(1, "  [1] @ 300 baud   [2] @ 1200 baud   [3] @ 2400 baud   [4] @ 9600 baud"));
    EXPECT_EQ(row_of(screen, 23), blank_row);
    // The newline after the rate line leaves the cursor at the start of row 23, which is where the
    // 19200 count goes when there is one.
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 23);
}

// The columns are written out as numbers rather than taken from hour_column, so the formula and
// the page are checked against something independent. The two columns differ only for two-digit
// hours.
struct HourCase {
    int hour;
    int label_column;
    std::string_view label;
    int bar_column;
};

// Each hour alone at 12 calls: its bar is 12 blocks high in the stated column, over the
// last digit of its label, and every other hour shows its half block.
TEST(TimePage, EachHourStandsOverItsLabel) {
    // Hours 9 and 10 sit on either side of the change from one-digit to two-digit labels; 0 and 23
    // are the ends of the chart.
    for (const HourCase& c :
         {HourCase{0, 10, "0", 10}, HourCase{9, 28, "9", 28}, HourCase{10, 30, "10", 31}, HourCase{23, 69, "23", 70}}) {
        Tallies tallies;
        tallies.timetally[static_cast<std::size_t>(c.hour)] = 12;
        const TextScreen screen = time_page(tallies);
        EXPECT_EQ(cells(screen, c.label_column, 20, static_cast<int>(c.label.size()) + 1), std::string(c.label) + " ")
            << "hour " << c.hour;
        EXPECT_EQ(bar_cells(screen, c.bar_column), bar_of(12)) << "hour " << c.hour;
    }
    for (int h = 0; h < 24; ++h) {
        Tallies tallies;
        tallies.timetally[static_cast<std::size_t>(h)] = 12;
        const TextScreen screen = time_page(tallies);
        std::string row18 = at_column(8, std::string(1, vertical));
        // The copy has to be taken before the loop fills row 18: one row above the base only the
        // axis and the bar of hour h may show, since a half block never rises past row 18.
        std::string row17 = row18;
        for (int other = 0; other < 24; ++other) {
            row18[static_cast<std::size_t>(hour_column(other) - 1)] = other == h ? full : half;
        }
        row17[static_cast<std::size_t>(hour_column(h) - 1)] = full;
        EXPECT_EQ(row_of(screen, 18), row18) << "hour " << h;
        EXPECT_EQ(row_of(screen, 17), row17) << "hour " << h;
        EXPECT_EQ(bar_cells(screen, hour_column(h)), bar_of(12)) << "hour " << h;
        // The cell under the bar must be the label's last digit: for hour 23 that is '3' in column
        // 70.
        EXPECT_EQ(screen.at(hour_column(h), 20), '0' + h % 10) << "hour " << h;
    }
}

// The busiest hour at 18 calls: its bar reaches row 1 and replaces, in its own column
// only, the date line, the total line and the header.
TEST(TimePage, PeakBarCoversTheFrameInItsColumn) {
    Tallies tallies;
    tallies.totalCallers = 18;
    tallies.timetally[12] = 18;
    const TextScreen screen = time_page(tallies);
    const int column = hour_column(12);
    // Column 37 lies inside the header, the total line and the date line, so the bar really has
    // something to replace in each of them. If the layout moved, the rows below would no longer
    // prove that, hence the assertion.
    ASSERT_EQ(column, 37);
    for (int y = 1; y <= 18; ++y) {
        EXPECT_EQ(screen.at(column, y), 0xDB) << "row " << y;
    }
    EXPECT_EQ(row_of(screen, 1), at_column(column, std::string(1, full)));
    EXPECT_EQ(row_of(screen, 2), at_column(column, std::string(1, full)));
    // The block is laid over last because the bar wins over the frame; every other cell of the row
    // must still hold the frame's text.
    EXPECT_EQ(row_of(screen, 3), over(over(at_column(2, "# of callers"), 30, board), column, std::string(1, full)));
    EXPECT_EQ(row_of(screen, 4),
              over(at_column(21, "This represents a total of 18 callers"), column, std::string(1, full)));
    EXPECT_EQ(row_of(screen, 5),
              over(over(at_column(8, std::string(1, vertical)), 27, march_line), column, std::string(1, full)));
}

struct RateCase {
    const char* name;
    std::array<int, 6> baud;
    std::string_view line;  // row 22 from column 1
};

class TimePageRates : public ::testing::TestWithParam<RateCase> {};

// The rate line ends by column 78, the bulletin's last, so the 19200 count always goes on
// row 23, below it.
TEST_P(TimePageRates, RateLineAndItsCountsBelow) {
    const RateCase& c = GetParam();
    Tallies tallies;
    tallies.baudtally = c.baud;
    const TextScreen screen = time_page(tallies);

    ASSERT_LE(c.line.size(), 78U);
    EXPECT_EQ(row_of(screen, 22), at_column(1, c.line));
    std::string row23 = blank_row;
    std::string row24 = blank_row;
    if (c.baud[4] != 0) {
        row23 = over(row23, 1, "  [" + std::to_string(c.baud[4]) + "] @ 19200 baud");
    }
    if (c.baud[5] != 0) {
        // Written last; from five digits on it runs past column 80 and wraps like any text.
        const std::string text = "[" + std::to_string(c.baud[5]) + "] @ 38400 baud";
        row23 = over(row23, 62, text.substr(0, 19));
        if (text.size() > 19) {
            row24 = over(row24, 1, text.substr(19));
        }
    }
    EXPECT_EQ(row_of(screen, 23), row23);
    EXPECT_EQ(row_of(screen, 24), row24);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, TimePageRates,
    ::testing::Values(
        RateCase{
            "AllZero", {0, 0, 0, 0, 0, 0}, "  [0] @ 300 baud   [0] @ 1200 baud   [0] @ 2400 baud   [0] @ 9600 baud"},
        RateCase{
            "Only19200", {0, 0, 0, 0, 5, 0}, "  [0] @ 300 baud   [0] @ 1200 baud   [0] @ 2400 baud   [0] @ 9600 baud"},
        RateCase{
            "Only38400", {0, 0, 0, 0, 0, 7}, "  [0] @ 300 baud   [0] @ 1200 baud   [0] @ 2400 baud   [0] @ 9600 baud"},
        RateCase{"Both", {1, 2, 3, 4, 5, 6}, "  [1] @ 300 baud   [2] @ 1200 baud   [3] @ 2400 baud   [4] @ 9600 baud"},
        // 12 digits: the line ends in column 78 as it always did.
        RateCase{"TwelveDigits",
                 {100, 200, 300, 999, 5, 6},
                 "  [100] @ 300 baud   [200] @ 1200 baud   [300] @ 2400 baud   [999] @ 9600 baud"},
        // From 13 digits the blanks between the entries give way, two each as long as that
        // is enough, then one.
        RateCase{"ThirteenDigits",
                 {1000, 1000, 1000, 3, 5, 6},
                 "  [1000] @ 300 baud  [1000] @ 1200 baud  [1000] @ 2400 baud  [3] @ 9600 baud"},
        RateCase{"FifteenDigits",
                 {10000, 1000, 1000, 10, 5, 6},
                 "  [10000] @ 300 baud  [1000] @ 1200 baud  [1000] @ 2400 baud  [10] @ 9600 baud"},
        RateCase{"EighteenDigits",
                 {10000, 10000, 10000, 966, 5, 6},
                 "  [10000] @ 300 baud [10000] @ 1200 baud [10000] @ 2400 baud [966] @ 9600 baud"},
        // Then the longest counts are shortened, and the blanks widen again where they can.
        RateCase{"LargestCounts",
                 {32767, 32767, 32767, 32767, 32767, 32767},
                 "  [32K] @ 300 baud   [32K] @ 1200 baud   [32K] @ 2400 baud   [32K] @ 9600 baud"},
        RateCase{"Millions",
                 {1234567, 2345678, 3456789, 9876543, 0, 0},
                 "  [1.2M] @ 300 baud [2.3M] @ 1200 baud [3.4M] @ 2400 baud [9.8M] @ 9600 baud"},
        RateCase{"OneLongCount",
                 {2147483647, 1000000, 0, 0, 0, 0},
                 "  [2.14G] @ 300 baud  [1000000] @ 1200 baud  [0] @ 2400 baud  [0] @ 9600 baud"}),
    [](const ::testing::TestParamInfo<RateCase>& param_info) { return std::string(param_info.param.name); });

// The file holds rows 3 to 22 as the screen shows them; row 23 with its counts never.
TEST(TimePage, BulletinHoldsRows3To22) {
    TempDir dir;
    // One caller each at 19200, 38400 and 2400 baud: the first two give row 23 something to show,
    // so that its absence from the bulletin means something.
    dir.write("callers.log", dos_lines({
                                 "CALLER # 1  ALICE",
                                 connection_line(7, 1, 19200, "03-01-93"),
                                 "CALLER # 2  BOB",
                                 connection_line(21, 2, 38400, "03-21-93"),
                                 "CALLER # 3  CAROL",
                                 connection_line(21, 3, 2400, "03-21-93"),
                             }));
    const RunOutcome outcome = run_in(dir, {"/T", "/P", "The", "Glimmerdowns", "BBS"});
    ASSERT_EQ(outcome.status, 0);
    const std::string file = dir.read("time.bul");
    // Twenty rows of 80 bytes each: the first 78 columns of the screen row followed by a carriage
    // return and a newline. Columns 79 and 80 never reach the file.
    ASSERT_EQ(file.size(), 1600U);
    for (int y = 3; y <= 22; ++y) {
        EXPECT_EQ(file.substr(static_cast<std::size_t>(y - 3) * 80, 80),
                  row_of(outcome.screen, y).substr(0, 78) + "\r\n")
            << "row " << y;
    }
    // The counts have to be on the screen first; otherwise the two searches below would pass for a
    // page that never printed them.
    EXPECT_EQ(row_of(outcome.screen, 23), over(at_column(1, "  [1] @ 19200 baud"), 62, "[1] @ 38400 baud"));
    EXPECT_EQ(file.find("19200"), std::string::npos);
    EXPECT_EQ(file.find("38400"), std::string::npos);
    EXPECT_EQ(file.substr(80, 80), std::string(at_column(21, "This represents a total of 3 callers"), 0, 78) + "\r\n");
    // Row 19 is the seventeenth row in the file, hence offset 16 * 80. Of the 72 axis cells on the
    // screen, 70 are left after the cut at 78 columns.
    EXPECT_EQ(file.substr(16 * 80, 78), std::string(7, ' ') + corner + std::string(70, horizontal));
}

struct HeaderCase {
    const char* page;
    int hcount;
    int caption_column;
    std::string_view caption;
};

// The vertical-axis caption is written after the header and takes its cells.
TEST(ChartPages, AxisCaptionCoversALongHeader) {
    // No char occurs twice, so a header shifted by a single column cannot pass for the right one.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each pair straddles the point where header and caption first meet. "# of callers" ends in
    // column 13, and the header starts in 40 - 53 / 2 = 14 or 40 - 54 / 2 = 13; "# read" ends in
    // column 10, against starts of 11 and 10.
    for (const HeaderCase& c : {HeaderCase{"time", 53, 2, "# of callers"}, HeaderCase{"time", 54, 2, "# of callers"},
                                HeaderCase{"door", 53, 2, "# of callers"}, HeaderCase{"door", 54, 2, "# of callers"},
                                HeaderCase{"bulletin", 59, 5, "# read"}, HeaderCase{"bulletin", 60, 5, "# read"}}) {
        const std::string header = letters.substr(0, static_cast<std::size_t>(c.hcount) + 1);
        const std::string_view page = c.page;
        const TextScreen screen = page == "time" ? time_page({}, header)
                                                 : (page == "door" ? door_page({}, header) : bulletin_page({}, header));
        const int start = 40 - c.hcount / 2;
        EXPECT_EQ(row_of(screen, 3), over(at_column(start, header), c.caption_column, c.caption))
            << c.page << " hcount " << c.hcount;
        const int caption_end = c.caption_column + static_cast<int>(c.caption.size()) - 1;
        // The first cell after the caption belongs to the header again: with hcount 54 the caption
        // hides 'A', and 'B' shows in column 14.
        EXPECT_EQ(screen.at(caption_end + 1, 3), header[static_cast<std::size_t>(caption_end + 1 - start)]);
        // This checks the table of cases, not the screen: the larger hcount of each pair must
        // overlap the caption and the smaller must not.
        EXPECT_EQ(start <= caption_end, c.hcount >= (page == "bulletin" ? 60 : 54)) << c.page;
    }
}

// A whole chart page with nothing to chart: frame, axis, corner and the smallest scale.
std::vector<std::string> empty_chart_page(std::string_view caption, int caption_column, std::string_view title,
                                          int title_column, std::string_view label_caption) {
    std::vector<std::string> rows(screen_rows, blank_row);
    rows[2] = over(at_column(30, board), caption_column, caption);
    rows[3] = at_column(title_column, title);
    // The date line starts in column 28 on the bulletin and door pages, one further right than on
    // the time page.
    rows[4] = over(at_column(8, std::string(1, vertical)), 28, march_line);
    for (int y = 6; y <= 18; ++y) {
        rows[static_cast<std::size_t>(y - 1)] = at_column(8, std::string(1, vertical));
    }
    // The scale rows come after the loop because they replace the plain axis rows 6 and 12; in the
    // other order the labels would be lost. Index y - 1 holds row y.
    rows[5] = at_column(1, scale_12);
    rows[11] = at_column(1, scale_6);
    rows[18] = axis_row(0);
    rows[19] = at_column(1, label_caption);
    return rows;
}

void expect_rows(const TextScreen& screen, const std::vector<std::string>& rows) {
    for (int y = 1; y <= screen_rows; ++y) {
        EXPECT_EQ(row_of(screen, y), rows[static_cast<std::size_t>(y - 1)]) << "row " << y;
    }
}

TEST(BulletinPage, NoReadsOrOnlyBulletin0GiveAnEmptyChart) {
    const auto rows = empty_chart_page("# read", 5, "Frequency of bulletin usage", 27, "Bulletin");
    expect_rows(bulletin_page({}), rows);
    // biggestbull keeps its default here, so the 40 reads of bulletin 0 must neither open a chart
    // nor raise the scale.
    Tallies only_zero;
    only_zero.bull[0] = 40;
    expect_rows(bulletin_page(only_zero), rows);
}

TEST(BulletinPage, GapsGetHalfBlocksAndOnlyCharted1ToHighestSetTheScale) {
    Tallies tallies;
    tallies.bull[0] = 40;  // never charted
    tallies.bull[1] = 3;
    tallies.bull[2] = 1;
    tallies.bull[5] = 7;
    tallies.bull[6] = 30;  // beyond the highest bulletin read: not charted either
    tallies.biggestbull = 5;
    const TextScreen screen = bulletin_page(tallies);

    EXPECT_EQ(row_of(screen, 20), over(at_column(1, "Bulletin"), 10, "1  2  3  4  5  "));
    EXPECT_EQ(cells(screen, 1, 6, 8), scale_12);
    EXPECT_EQ(cells(screen, 1, 12, 8), scale_6);
    EXPECT_EQ(bar_cells(screen, 10), bar_of(3));
    EXPECT_EQ(bar_cells(screen, 13), bar_of(1));
    EXPECT_EQ(bar_cells(screen, 16), bar_of(0));
    EXPECT_EQ(bar_cells(screen, 19), bar_of(0));
    EXPECT_EQ(bar_cells(screen, 22), bar_of(7));
    // Each hex escape is followed by a space, which ends it; a hex digit right after it would be
    // read as part of the escape. Bulletins 3 and 4 have no reads and show the half block.
    EXPECT_EQ(row_of(screen, 18), over(at_column(8, std::string(1, vertical)), 10, "\xDB  \xDB  \xDC  \xDC  \xDB"));
    EXPECT_EQ(row_of(screen, 19), axis_row(5));
}

// Each label begins in its bar's column: two spaces after every number up to 17 bars, one
// space when more.
TEST(BulletinPage, LabelsBeginInTheirBarsColumns) {
    // These counts cover the first two-digit label and both sides of the change in spacing between
    // 17 and 18 bars.
    for (const int bars : {9, 10, 17, 18, 23}) {
        Tallies tallies;
        for (int b = 1; b <= bars; ++b) {
            tallies.bull[static_cast<std::size_t>(b)] = 1;
        }
        tallies.biggestbull = bars;
        const TextScreen screen = bulletin_page(tallies);

        std::string labels = at_column(1, "Bulletin");
        std::string blocks = at_column(8, std::string(1, vertical));
        for (int k = 0; k < bars; ++k) {
            // k counts from 0, so k = 9 is the first two-digit label and the wider step begins
            // after it. Up to 17 bars the columns run 34, 37, 41; with more they run 26, 28, 31.
            // Unlike on the time page, the bar stands over the label's first digit.
            const int column = bars <= 17 ? (k <= 9 ? 10 + 3 * k : 4 * k + 1) : (k <= 9 ? 10 + 2 * k : 3 * k + 1);
            labels = over(labels, column, std::to_string(k + 1));
            blocks[static_cast<std::size_t>(column - 1)] = full;
        }
        EXPECT_EQ(row_of(screen, 20), labels) << bars << " bars";
        EXPECT_EQ(row_of(screen, 18), blocks) << bars << " bars";
        // Every count is 1, so no bar may rise above row 18.
        EXPECT_EQ(row_of(screen, 17), at_column(8, std::string(1, vertical))) << bars << " bars";
        EXPECT_EQ(row_of(screen, 19), axis_row(bars)) << bars << " bars";
    }
}

TEST(DoorPage, NoRunsOrOnlyGAndQGiveAnEmptyChart) {
    const auto rows = empty_chart_page("# of callers", 2, "Frequency of door usage", 29, "Door");
    expect_rows(door_page({}), rows);
    Tallies g_and_q;
    // The table is indexed by letter from 'A', with G and Q keeping their own entries although the
    // page never gives them a slot.
    g_and_q.doortally['G' - 'A'] = 50;
    g_and_q.doortally['Q' - 'A'] = 50;
    expect_rows(door_page(g_and_q), rows);
}

struct DoorCase {
    const char* name;
    std::vector<std::pair<char, int>> runs;
    std::string_view labels;  // the slots charted, in order
};

class DoorPageSlots : public ::testing::TestWithParam<DoorCase> {};

// Letters stand in fields of 3 columns up to 17 bars and of 2 when more, each over its bar;
// G and Q are never charted and never set the scale.
TEST_P(DoorPageSlots, LettersAndBarsInSlotOrder) {
    const DoorCase& c = GetParam();
    Tallies tallies;
    for (const auto& [letter, count] : c.runs) {
        tallies.doortally[static_cast<std::size_t>(letter - 'A')] = count;
    }
    const TextScreen screen = door_page(tallies);

    // The slots run from A to the last charted letter with runs, without G and Q, so 24 is the
    // largest count.
    const int bars = static_cast<int>(c.labels.size());
    const int width = bars <= 17 ? 3 : 2;
    std::string labels = at_column(1, "Door");
    std::string row18 = at_column(8, std::string(1, vertical));
    for (int k = 0; k < bars; ++k) {
        const int column = 10 + width * k;
        const char letter = c.labels[static_cast<std::size_t>(k)];
        labels = over(labels, column, std::string(1, letter));
        // A letter without an entry in `runs` keeps 0 and is expected as a half block, which is
        // how the gaps between used doors are covered.
        int count = 0;
        for (const auto& [run_letter, run_count] : c.runs) {
            count = run_letter == letter ? run_count : count;
        }
        EXPECT_EQ(bar_cells(screen, column), bar_of(count)) << "door " << letter;
        row18[static_cast<std::size_t>(column - 1)] = count == 0 ? half : full;
    }
    EXPECT_EQ(row_of(screen, 20), labels);
    EXPECT_EQ(row_of(screen, 18), row18);
    // The axis keeps three columns per bar even when the letters are two apart: 18 bars end in
    // column 44, but their axis runs to column 62.
    EXPECT_EQ(row_of(screen, 19), axis_row(bars));
    EXPECT_EQ(cells(screen, 1, 6, 8), scale_12);
    EXPECT_EQ(cells(screen, 1, 12, 8), scale_6);
}

// A page is a function of its inputs: the run draws several pages from one set of tallies,
// and a page that moved its table into chart order would hand the next one a shifted table.
TEST(ChartPages, DrawingLeavesTheTalliesAsTheyWereAndTwiceGivesTheSamePage) {
    Tallies tallies;
    // Neighbouring entries differ in both tables, so moving either by one place would show in the
    // comparisons below.
    for (std::size_t i = 0; i < tallies.bull.size(); ++i) {
        tallies.bull[i] = static_cast<int>(i % 5);
    }
    tallies.biggestbull = 9;
    for (std::size_t i = 0; i < tallies.doortally.size(); ++i) {
        tallies.doortally[i] = static_cast<int>(i % 4);
    }
    tallies.timetally[7] = 3;
    const Tallies before = tallies;
    using Draw = TextScreen (*)(const Tallies&, std::string_view);
    // A default argument is not part of a function pointer's type, so the calls through `draw`
    // have to pass the header themselves.
    for (const Draw draw : {Draw{time_page}, Draw{bulletin_page}, Draw{door_page}}) {
        const TextScreen first = draw(tallies, board);
        // The tables are compared before the second drawing, so a change is reported for the page
        // that made it rather than only as a difference between two screens.
        EXPECT_EQ(tallies.bull, before.bull);
        EXPECT_EQ(tallies.doortally, before.doortally);
        EXPECT_EQ(tallies.timetally, before.timetally);
        const TextScreen second = draw(tallies, board);
        for (int y = 1; y <= screen_rows; ++y) {
            EXPECT_EQ(row_of(first, y), row_of(second, y)) << "row " << y;
        }
    }
}

// The cases sit around the two skipped letters and the change of width: S is the 19th letter but
// the 17th slot and still gets three columns, while T is the 18th and gets two. R directly after P
// and H after F show that a skipped letter leaves no gap.
INSTANTIATE_TEST_SUITE_P(Slots, DoorPageSlots,
                         ::testing::Values(DoorCase{"OnlyA", {{'A', 5}}, "A"},
                                           DoorCase{"AAndZ", {{'A', 4}, {'Z', 6}}, "ABCDEFHIJKLMNOPRSTUVWXYZ"},
                                           DoorCase{"SIsThe17th", {{'S', 2}}, "ABCDEFHIJKLMNOPRS"},
                                           DoorCase{"TIsThe18th", {{'T', 2}}, "ABCDEFHIJKLMNOPRST"},
                                           DoorCase{"RRightAfterP", {{'P', 4}, {'R', 9}}, "ABCDEFHIJKLMNOPR"},
                                           DoorCase{"GAndQNeverCount", {{'A', 3}, {'G', 100}, {'Q', 100}}, "A"},
                                           DoorCase{"OnlyE", {{'E', 1}}, "ABCDE"},
                                           DoorCase{"FAndH", {{'F', 1}, {'H', 11}}, "ABCDEFH"},
                                           DoorCase{"OnlyP", {{'P', 2}}, "ABCDEFHIJKLMNOP"}),
                         [](const ::testing::TestParamInfo<DoorCase>& param_info) {
                             // GoogleTest builds the test's name from this, so each case needs a
                             // unique name of letters and digits only.
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace tambrix::test
