/*
 * Draws the general statistics page from hand-filled tallies and compares the resulting text
 * screen with rows spelled out independently. The small text builders make 38-column inner texts,
 * box() and border() widen them to 80-column rows, and page_rows() stacks those into the 25 rows
 * that expect_screen() compares. Further tests pin exact columns, very wide counts, header
 * centring and the captured band of rows. The last test goes through a whole run, from a written
 * log to the finished bulletin file, and expects the same rows there.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "pages/pages.h"
#include "screen/capture.h"

namespace tambrix {
namespace {

using test::cells;
using test::connection_line;
using test::dos_lines;
using test::row_of;
using test::TempDir;

const std::string blank_row(80, ' ');

// Fills up to 80 columns with blanks on the right. resize() would also cut a longer text without
// notice, so callers must pass at most 80 characters.
std::string padded(std::string text) {
    text.resize(80, ' ');
    return text;
}

// A box row: 20 blanks, ║, the 38 inner columns, ║, and the 20 columns right of the box.
std::string box(std::string_view inner) {
    // The inner text fills columns 22 to 59 and the right edge stands in column 60. A text of
    // another length would shift that edge, so the mistake is reported here as one in the expected
    // text, not in the page.
    EXPECT_EQ(inner.size(), 38U) << inner;
    return padded(std::string(20, ' ') + "\xBA" + std::string(inner) + "\xBA");
}

// Same geometry as box(): the corners land in columns 21 and 60, with 38 line characters between
// them.
std::string border(char left, char right) {
    return padded(std::string(20, ' ') + left + std::string(38, '\xC4') + right);
}

// The inner texts, piece by piece; counts are given as their five columns.
std::string ansi_inner(std::string_view count5) {
    // The count starts after 4 of the 38 inner columns, so it stands in screen columns 26 to 30.
    // The widths add up as 4 + 5 + 22 + 7 = 38.
    return "    " + std::string(count5) + " Users used ANSI Color" + std::string(7, ' ');
}
std::string mono_inner(std::string_view count5) {
    return "    " + std::string(count5) + " Users used MONO mode" + std::string(8, ' ');
}
std::string node_inner(char node, std::string_view count5) {
    return "    " + std::string(count5) + " Users logged onto Node #" + node + "   ";
}
std::string callers_inner(std::string_view count5) {
    // This count starts after a single blank, in columns 23 to 27, three columns left of the
    // counts in the other rows.
    return " " + std::string(count5) + " Callers logged onto the board  ";
}
std::string date_inner(std::string_view start8, std::string_view end8) {
    // Both dates must be 8 characters wide, with a blank in place of a leading zero. They then
    // start in columns 33 and 45.
    return "      from " + std::string(start8) + " to " + std::string(end8) + std::string(7, ' ');
}

// The parts of a page that differ between tests. The defaults give an empty header row and the two
// dates that the constant dates below prints as, so a test sets only its counts and, if needed,
// its header.
struct ExpectedPage {
    std::string header_row = blank_row;
    std::string ansi5;
    std::string mono5;
    std::vector<std::pair<char, std::string>> nodes;  // from the Node #1 row on
    std::string callers5;
    std::string start8 = " 3/15/91";
    std::string end8 = "12/ 5/93";
};

// The 25 screen rows of the page, the box from row 5 down.
std::vector<std::string> page_rows(const ExpectedPage& page) {
    std::vector<std::string> rows = {
        blank_row,
        blank_row,
        page.header_row,
        padded(std::string(31, ' ') + "General Statistics"),
        border('\xD6', '\xB7'),
        box(std::string(38, ' ')),
        box(ansi_inner(page.ansi5)),
        box(mono_inner(page.mono5)),
        box(std::string(38, ' ')),
    };
    // With n node rows these fill rows 10 to 9 + n, and everything below moves down with them:
    // callers in row 11 + n, dates in row 12 + n, bottom border in row 13 + n. Two nodes put the
    // border in row 15.
    for (const auto& [node, count5] : page.nodes) {
        rows.push_back(box(node_inner(node, count5)));
    }
    rows.push_back(box(std::string(38, ' ')));
    rows.push_back(box(callers_inner(page.callers5)));
    rows.push_back(box(date_inner(page.start8, page.end8)));
    rows.push_back(border('\xD3', '\xBD'));
    // Fills the rest of the screen with blank rows, so stray output below the box fails the
    // comparison too. It also guarantees the 25 entries that expect_screen() indexes.
    rows.resize(25, blank_row);
    return rows;
}

void expect_screen(const TextScreen& screen, const std::vector<std::string>& rows) {
    // Screen rows count from 1, vector entries from 0. EXPECT keeps going after a mismatch, so one
    // run lists all the rows that differ.
    for (int y = 1; y <= 25; ++y) {
        EXPECT_EQ(row_of(screen, y), rows[static_cast<std::size_t>(y - 1)]) << "row " << y;
    }
}

const DateRange dates{.bmonth = 3, .bday = 15, .byear = 91, .emonth = 12, .eday = 5, .eyear = 93};

struct NodeCase {
    const char* name;
    std::array<int, 8> nodetally;
    int callers;  // two of them ANSI
    std::string mono5;
    std::string callers5;
    std::vector<std::pair<char, std::string>> rows;  // the node rows shown
    // Written out as a literal so that the row formula in the test is checked against a number
    // worked out by hand.
    int bottom_row;
};

class GeneralPageNodes : public ::testing::TestWithParam<NodeCase> {};

// Compares the whole screen first, then the places that move with the number of node rows.
TEST_P(GeneralPageNodes, ShowNode1AndTheCalled) {
    const NodeCase& c = GetParam();
    TextScreen screen;
    Tallies tallies;
    tallies.nodetally = c.nodetally;
    tallies.totalCallers = c.callers;
    // Fixed at 2 for all cases, which is why each mono5 is callers less 2, as in 81 - 2 = 79.
    tallies.ansicount = 2;
    draw_general_page(screen, tallies, dates, {});

    ExpectedPage page;
    page.ansi5 = "    2";
    page.mono5 = c.mono5;
    page.nodes = c.rows;
    page.callers5 = c.callers5;
    expect_screen(screen, page_rows(page));

    // Node rows beyond the one for Node #1. Six rows give m = 5, so the bottom border is in row 19
    // and the callers count in row 17.
    const int m = static_cast<int>(c.rows.size()) - 1;
    EXPECT_EQ(c.bottom_row, 14 + m);
    EXPECT_EQ(screen.at(21, c.bottom_row), 0xD3);
    EXPECT_EQ(screen.at(60, c.bottom_row), 0xBD);
    EXPECT_EQ(cells(screen, 23, 12 + m, 5), page.callers5);
    // Two newlines after the bottom border.
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 16 + m);
}

// The name field becomes the last part of the test name, so it must be unique in this list and use
// only letters and digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    GeneralPage, GeneralPageNodes,
    ::testing::Values(
        NodeCase{"Node1Only", {0, 9, 0, 0, 0, 0, 0, 0}, 9, "    7", "    9", {{'1', "    9"}}, 14},
        NodeCase{"AllSixNodes",
                 {0, 11, 12, 13, 14, 15, 16, 0},
                 81,
                 "   79",
                 "   81",
                 {{'1', "   11"}, {'2', "   12"}, {'3', "   13"}, {'4', "   14"}, {'5', "   15"}, {'6', "   16"}},
                 19},
        NodeCase{"Nodes1And4", {0, 5, 0, 0, 3, 0, 0, 0}, 8, "    6", "    8", {{'1', "    5"}, {'4', "    3"}}, 15},
        // The Node #1 row is always there, with its 0 in column 30.
        NodeCase{"NoCallOnNode1", {0, 0, 0, 4, 0, 0, 0, 0}, 4, "    2", "    4", {{'1', "    0"}, {'3', "    4"}}, 15},
        // Node digits 0 and 7 have no row, but their calls are callers.
        NodeCase{"Nodes0And7ShownNowhere", {6, 1, 0, 0, 0, 0, 0, 5}, 12, "   10", "   12", {{'1', "    1"}}, 14}),
    [](const ::testing::TestParamInfo<NodeCase>& case_info) { return case_info.param.name; });

// Uses literal columns instead of the row builders, so an error shared by builders and page would
// still show. MONO is 32767 - 1234 = 31533, and the total is independent of the node tallies,
// which add up to only 328.
TEST(GeneralPage, CountsEdgesAndDatesStandInTheirColumns) {
    TextScreen screen;
    Tallies tallies;
    tallies.totalCallers = 32767;
    tallies.ansicount = 1234;
    tallies.nodetally = {0, 7, 0, 0, 0, 0, 321, 0};
    draw_general_page(screen, tallies, dates, {});
    EXPECT_EQ(cells(screen, 26, 7, 5), " 1234");
    EXPECT_EQ(cells(screen, 26, 8, 5), "31533");
    EXPECT_EQ(cells(screen, 26, 10, 5), "    7");
    EXPECT_EQ(cells(screen, 26, 11, 5), "  321");
    // Node 6 is the second node shown, so it takes row 11; its digit follows the text in column
    // 56.
    EXPECT_EQ(cells(screen, 56, 11, 1), "6");
    EXPECT_EQ(cells(screen, 23, 13, 5), "32767");
    EXPECT_EQ(cells(screen, 33, 14, 8), " 3/15/91");
    EXPECT_EQ(cells(screen, 45, 14, 8), "12/ 5/93");
    EXPECT_EQ(cells(screen, 32, 4, 18), "General Statistics");
    // Two node rows put the box in rows 5 to 15. The 20 columns on either side of it must stay
    // blank.
    for (int y = 5; y <= 15; ++y) {
        const unsigned char left = y == 5 ? 0xD6 : y == 15 ? 0xD3 : 0xBA;
        const unsigned char right = y == 5 ? 0xB7 : y == 15 ? 0xBD : 0xBA;
        EXPECT_EQ(screen.at(21, y), left) << "row " << y;
        EXPECT_EQ(screen.at(60, y), right) << "row " << y;
        EXPECT_EQ(cells(screen, 1, y, 20), std::string(20, ' ')) << "row " << y;
        EXPECT_EQ(cells(screen, 61, y, 20), std::string(20, ' ')) << "row " << y;
    }
}

// More ANSI lines than callers: no one used MONO mode, never fewer.
TEST(GeneralPage, MonoIsCallersLessAnsiAndNeverBelowZero) {
    TextScreen screen;
    Tallies tallies;
    tallies.totalCallers = 5;
    tallies.ansicount = 12;
    draw_general_page(screen, tallies, dates, {});
    EXPECT_EQ(row_of(screen, 7), box(ansi_inner("   12")));
    EXPECT_EQ(row_of(screen, 8), box(mono_inner("    0")));
    // Without any node calls the Node #1 row still takes row 10, which leaves the callers in row
    // 12.
    EXPECT_EQ(row_of(screen, 12), box(callers_inner("    5")));
}

struct WideCase {
    int count;
    std::string_view wide;     // the count's row from 4 blanks before its 5 columns on
    std::string_view callers;  // the callers row's inner text for the same count
};

// Counts past five digits take the blanks before them and stay in the box; ever wider
// ones are shortened. Every row ends where a five-digit count ends, the callers row's count
// alone running on into the two blanks after its text.
TEST(GeneralPage, WideCountsKeepTheBoxWhole) {
    for (const WideCase& c : {
             WideCase{12345, "    12345", " 12345 Callers logged onto the board  "},
             WideCase{123456, "   123456", "123456 Callers logged onto the board  "},
             WideCase{1234567, "  1234567", "1234567 Callers logged onto the board "},
             WideCase{12345678, " 12345678", "12345678 Callers logged onto the board"},
             WideCase{123456789, "123456789", "  123M Callers logged onto the board  "},
             WideCase{2147483647, "    2.14G", " 2.14G Callers logged onto the board  "},
         }) {
        TextScreen screen;
        Tallies tallies;
        tallies.totalCallers = c.count;
        // ANSI equal to the callers leaves 0 for MONO, so that row keeps its normal width while
        // the others grow.
        tallies.ansicount = c.count;
        // Nodes 1 and 4 both carry the count, which fixes the callers in row 13 and the bottom
        // border in row 15.
        tallies.nodetally = {0, c.count, 0, 0, c.count, 0, 0, 0};
        draw_general_page(screen, tallies, dates, {});
        const std::string wide(c.wide);
        EXPECT_EQ(row_of(screen, 7), box(wide + " Users used ANSI Color       ")) << c.count;
        EXPECT_EQ(row_of(screen, 8), box(mono_inner("    0"))) << c.count;
        EXPECT_EQ(row_of(screen, 10), box(wide + " Users logged onto Node #1   ")) << c.count;
        EXPECT_EQ(row_of(screen, 11), box(wide + " Users logged onto Node #4   ")) << c.count;
        EXPECT_EQ(row_of(screen, 13), box(c.callers)) << c.count;
        EXPECT_EQ(row_of(screen, 15), border('\xD3', '\xBD')) << c.count;
    }
    // MONO, the callers less the ANSI ones, is shortened like any other count.
    TextScreen screen;
    Tallies tallies;
    tallies.totalCallers = 1234567890;
    draw_general_page(screen, tallies, dates, {});
    EXPECT_EQ(row_of(screen, 8), box("    1.23G Users used MONO mode        "));
}

struct HeaderCase {
    const char* name;
    std::string_view header;
    // One less than the header's length where there is text, as the blank after the last word
    // isn't counted.
    int hcount;
    int column;
};

class GeneralPageHeader : public ::testing::TestWithParam<HeaderCase> {};

// The half is rounded down: an hcount of 1 starts in column 40, 2 in column 39, 20 in column 30.
// The longest header, 78, starts in column 1 and its closing blank ends in column 79.
TEST_P(GeneralPageHeader, StartsAtColumn40LessHalfOfHcount) {
    const HeaderCase& c = GetParam();
    TextScreen screen;
    Tallies tallies;
    tallies.totalCallers = 3;
    tallies.nodetally[1] = 3;
    draw_general_page(screen, tallies, dates, {c.header, c.hcount});
    ExpectedPage page;
    page.header_row = padded(std::string(static_cast<std::size_t>(c.column - 1), ' ') + std::string(c.header));
    page.ansi5 = "    0";
    page.mono5 = "    3";
    page.nodes = {{'1', "    3"}};
    page.callers5 = "    3";
    expect_screen(screen, page_rows(page));
}

INSTANTIATE_TEST_SUITE_P(GeneralPage, GeneralPageHeader,
                         ::testing::Values(
                             // Only the newline is written at (40, 3): row 3 stays empty.
                             HeaderCase{"Empty", "", 0, 40}, HeaderCase{"OneWord", "A ", 1, 40},
                             HeaderCase{"TwoLetters", "AB ", 2, 39},
                             HeaderCase{"ThreeWords", "The Glimmerdowns BBS ", 20, 30},
                             HeaderCase{"Longest",
                                        "0123456789012345678901234567890123456789012345678901234567890123456789"
                                        "01234567 ",
                                        78, 1}),
                         [](const ::testing::TestParamInfo<HeaderCase>& case_info) { return case_info.param.name; });

TEST(GeneralPage, CaptureBandIsRows3To20In1440Bytes) {
    TextScreen screen;
    Tallies tallies;
    tallies.totalCallers = 81;
    tallies.nodetally = {0, 11, 12, 13, 14, 15, 16, 0};
    draw_general_page(screen, tallies, dates, {"The Glimmerdowns BBS ", 20});
    const std::string bytes = capture_rows(screen, general_top, general_bottom);
    // 18 rows of 80 bytes, each being 78 screen columns plus CR and LF. This must hold before the
    // substr() calls below, which throw when they start past the end.
    ASSERT_EQ(bytes.size(), 1440U);
    // Row 19 holds the bottom border of the tallest box, row 20 is empty.
    EXPECT_EQ(bytes.substr(16 * 80, 80), border('\xD3', '\xBD').substr(0, 78) + "\r\n");
    EXPECT_EQ(bytes.substr(17 * 80, 80), std::string(78, ' ') + "\r\n");
}

// The whole section through a run: the scans count what the page shows.
TEST(GeneralPage, GeneralBulletinOfARealRunHoldsThePageRows3To20) {
    // Five calls, three of them with an ANSI line, leave 2 for MONO. The second argument of
    // connection_line() is the node: 1 twice, 4 once, and 7 and 0, which get no row but still
    // count among the 5 callers. The first and last dates give the range that ExpectedPage has by
    // default.
    TempDir dir;
    dir.write("callers.log", dos_lines({
                                 "CALLER # 1  ALICE",
                                 connection_line(9, 1, 2400, "03-15-91"),
                                 "        ANSI Color",
                                 "CALLER # 2  BOB",
                                 connection_line(14, 4, 9600, "03-16-91"),
                                 "CALLER # 3  CAROL",
                                 connection_line(10, 7, 1200, "04-01-91"),
                                 "        ANSI Color",
                                 "CALLER # 4  DAVE",
                                 connection_line(11, 0, 300, "11-30-93"),
                                 "CALLER # 5  ERIN",
                                 connection_line(22, 1, 14400, "12-05-93"),
                                 "        ANSI Color",
                             }));
    const test::RunOutcome outcome = run_in(dir, {"/G", "/P", "The", "Glimmerdowns", "BBS"});
    ASSERT_EQ(outcome.status, 0);

    ExpectedPage page;
    // The three words arrive as separate arguments and are shown with a blank after each. Their
    // hcount of 20 puts the header in column 30, after 29 blanks.
    page.header_row = padded(std::string(29, ' ') + "The Glimmerdowns BBS ");
    page.ansi5 = "    3";
    page.mono5 = "    2";
    page.nodes = {{'1', "    2"}, {'4', "    1"}};
    page.callers5 = "    5";
    const std::vector<std::string> rows = page_rows(page);
    expect_screen(outcome.screen, rows);

    std::string expected_file;
    for (int y = 3; y <= 20; ++y) {
        // The file drops the last two screen columns of each row and puts CR and LF in their
        // place. The box ends in column 60, so none of it is lost.
        expected_file += rows[static_cast<std::size_t>(y - 1)].substr(0, 78) + "\r\n";
    }
    const std::string file = dir.read("general.bul");
    EXPECT_EQ(file.size(), 1440U);
    EXPECT_EQ(file, expected_file);

    // The finished page leaves row 23 blank, so the status line can't be found on the final screen
    // and is looked for in the screens shown along the way. One match is enough.
    bool status_shown = false;
    for (const std::string& shown : outcome.shown) {
        // Skips 22 rows of 81 characters to reach the start of row 23. substr() throws if a shown
        // screen is shorter than that.
        status_shown = status_shown || shown.substr(22 * 81).starts_with("Scanning for general statistics...       ");
    }
    EXPECT_TRUE(status_shown);
}

}  // namespace
}  // namespace tambrix
