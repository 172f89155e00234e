// The kind of each cell the pages draw: what the colour bulletins colour, set by the page
// that drew the cell and never read from its byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "chart_cells.h"
#include "harness.h"
#include "pages/pages.h"

namespace tambrix::test {
namespace {

// Digits in the header words: they are header words all the same.
constexpr std::string_view header = "BBS 2000 ";
// The one-digit day is padded to two places, so the pages show "3/ 1/93" and "3/21/93", and the
// rows of the kind table search for exactly those texts.
const DateRange march{.bmonth = 3, .bday = 1, .byear = 93, .emonth = 3, .eday = 21, .eyear = 93};

// The sample log's counts, every page with something in it.
Tallies sample_tallies() {
    Tallies tallies;
    // Changing a count here moves the texts that the kind table looks for. Callers without ANSI
    // are drawn as the difference, 737 - 456 = 281, and the four node counts (295 + 205 + 146 +
    // 91) and the 24 hours each add up to 737 as well.
    tallies.totalCallers = 737;
    tallies.ansicount = 456;
    tallies.nodetally = {0, 295, 205, 146, 91, 0, 0, 0};
    tallies.baudtally = {26, 84, 267, 184, 120, 34};
    tallies.timetally = {20, 19, 12, 11, 9, 7, 13, 15, 13, 14, 20, 28, 32, 25, 21, 30, 41, 38, 41, 61, 55, 107, 67, 38};
    tallies.bull = {0, 167, 43, 50, 37, 50, 30, 41, 11, 19, 10, 24, 10, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Bulletin 14, with 8 reads, is the last one above zero, and this field must agree with the
    // table because the bulletin page charts bulletins 1 to this number. Fourteen bars are few
    // enough (17 at most) for labels with two spaces between them, hence "1  2  3" in the kind
    // table.
    tallies.biggestbull = 14;
    // The slots run from A to Z. W is the last with runs, and G and Q are left out of the chart,
    // so 21 bars are drawn. That is over 17, so the letters stand two columns apart, as "A B C"
    // expects.
    tallies.doortally = {58, 0, 49, 42, 0, 28, 26, 0, 0, 29, 0, 10, 22, 0, 0, 27, 15, 0, 11, 19, 0, 0, 24, 0, 0, 0};
    return tallies;
}

using Draw = void (*)(TextScreen&, const Tallies&, const DateRange&, PageHeader);

// The name ties a page to its rows in the kind table and marks it in failure messages.
struct Page {
    const char* name;
    Draw draw;
};
const Page pages[] = {
    {"general", draw_general_page},
    {"time", draw_time_page},
    {"bulletin", draw_bulletin_page},
    {"door", draw_door_page},
};

// Each call draws on a screen of its own, so no cell or kind is left over from another page. The
// number passed with the header is its length less one, 8 for "BBS 2000 ", and an empty header
// gives 0 rather than -1.
TextScreen drawn(Draw draw, const Tallies& tallies, std::string_view words = header) {
    TextScreen screen;
    draw(screen, tallies, march, {words, words.empty() ? 0 : static_cast<int>(words.size()) - 1});
    return screen;
}

// One expectation: a text that must stand in a row of a page, and the kind its cells must have.
struct KindCase {
    const char* page;
    int row;
    std::string_view text;  // its first place in the row; `from` moves the search on
    CellKind kind;          // of each of its cells but the blanks
    // A 1-based column. The general page has a frame line at both sides of row 7, and only a
    // search begun at column 22 gets past the left one to the right one.
    int from = 1;
};

// A row whose page name matches no entry of the page list is skipped without a failure, so spell
// the names as they are there. Texts are searched as bytes of the screen, and a short one such as
// "to" matches its first place in the row.
const KindCase kind_cases[] = {
    {"general", 3, "BBS 2000", CellKind::title},
    {"general", 4, "General Statistics", CellKind::title},
    {"general", 5, "\xD6\xC4\xC4\xC4", CellKind::frame},
    {"general", 6, "\xBA", CellKind::frame},
    {"general", 7, "\xBA", CellKind::frame},
    {"general", 7, "456", CellKind::figure},
    {"general", 7, "Users used ANSI Color", CellKind::text},
    {"general", 7, "\xBA", CellKind::frame, 22},
    {"general", 8, "281", CellKind::figure},
    {"general", 10, "295", CellKind::figure},
    {"general", 10, "Users logged onto Node #1", CellKind::text},
    {"general", 15, "737", CellKind::figure},
    {"general", 15, "Callers logged onto the board", CellKind::text},
    {"general", 16, "from", CellKind::text},
    {"general", 16, "3/ 1/93", CellKind::figure},
    {"general", 16, "to", CellKind::text},
    {"general", 16, "3/21/93", CellKind::figure},
    {"general", 17, "\xD3\xC4\xC4", CellKind::frame},
    {"time", 3, "BBS 2000", CellKind::title},
    {"time", 3, "# of callers", CellKind::label},
    {"time", 4, "This represents a total of", CellKind::text},
    {"time", 4, "737", CellKind::figure},
    {"time", 4, "callers", CellKind::text},
    {"time", 5, "From", CellKind::text},
    {"time", 5, "3/ 1/93", CellKind::figure},
    {"time", 5, "to", CellKind::text},
    {"time", 5, "3/21/93", CellKind::figure},
    {"time", 6, "100", CellKind::label},
    {"time", 6, "\xC5", CellKind::frame},
    {"time", 12, "50", CellKind::label},
    {"time", 9, "\xB3", CellKind::frame},
    {"time", 19, "\xC0\xC4\xC4\xC4", CellKind::frame},
    {"time", 20, "Time", CellKind::label},
    {"time", 20, "0 1 2 3 4 5 6 7 8 9 10 11", CellKind::label},
    {"time", 22, "[", CellKind::text},
    {"time", 22, "26", CellKind::figure},
    {"time", 22, "] @ 300 baud   [", CellKind::text},
    {"time", 22, "184", CellKind::figure},
    {"time", 22, "] @ 9600 baud", CellKind::text},
    {"time", 23, "120", CellKind::figure},
    {"time", 23, "@ 19200 baud", CellKind::text},
    {"time", 23, "34", CellKind::figure},
    {"bulletin", 3, "# read", CellKind::label},
    {"bulletin", 4, "Frequency of bulletin usage", CellKind::title},
    {"bulletin", 5, "3/21/93", CellKind::figure},
    {"bulletin", 6, "150", CellKind::label},
    {"bulletin", 20, "Bulletin", CellKind::label},
    {"bulletin", 20, "1  2  3", CellKind::label},
    {"door", 3, "# of callers", CellKind::label},
    {"door", 4, "Frequency of door usage", CellKind::title},
    {"door", 20, "Door", CellKind::label},
    {"door", 20, "A B C", CellKind::label},
};

TEST(CellKinds, EachPageGivesItsWordsFiguresAndLinesTheirKinds) {
    const Tallies tallies = sample_tallies();
    for (const Page& page : pages) {
        const TextScreen screen = drawn(page.draw, tallies);
        for (const KindCase& c : kind_cases) {
            // Compared as a string_view because two char pointers would be compared by address,
            // not by their letters.
            if (std::string_view(c.page) != page.name) {
                continue;
            }
            const std::string row = row_of(screen, c.row);
            const std::size_t at = row.find(c.text, static_cast<std::size_t>(c.from - 1));
            // Stops the test when the text is missing, since the columns worked out below would
            // mean nothing.
            ASSERT_NE(at, std::string::npos) << page.name << " row " << c.row << ": " << c.text;
            for (std::size_t i = 0; i < c.text.size(); ++i) {
                if (c.text[i] == ' ') {
                    continue;
                }
                // From a 0-based place in the string to a 1-based screen column: the header "BBS
                // 2000 " begins in column 36, so it is found at 35 and its first letter is checked
                // at x = 36.
                const int x = static_cast<int>(at + i) + 1;
                EXPECT_EQ(screen.kind_at(x, c.row), c.kind)
                    << page.name << " row " << c.row << " column " << x << " in '" << c.text << "'";
            }
        }
    }
}

// Over logs of every shape: nothing drawn is left without a kind, a bar's blocks take their
// step by their row, its stub a kind of its own, and nothing but a bar's glyph is a bar.
TEST(CellKinds, EveryDrawnCellHasAKindAndEveryBlockItsStep) {
    // The first shape is a log with nothing counted, where the charts have no heights to show but
    // the frames and words still need kinds.
    std::vector<Tallies> shapes = {Tallies{}, sample_tallies()};
    Tallies tall = sample_tallies();
    tall.timetally[5] = 2'000'000'000;  // a bar to row 1, past the chart's top
    tall.bull[3] = -5;
    tall.doortally[25] = 99'999'999;                                          // the eight-digit scale values
    tall.baudtally = {99'999'999, 99'999'999, 99'999'999, 99'999'999, 1, 1};  // the rate line wraps
    shapes.push_back(tall);
    for (const Tallies& tallies : shapes) {
        // The second header is made of block, line and number-sign bytes. A page that chose kinds
        // by looking at the byte would take its blocks for bars.
        for (const std::string_view words : {header, std::string_view("\xDB\xDC \xC4\xB3 ##")}) {
            for (const Page& page : pages) {
                const TextScreen screen = drawn(page.draw, tallies, words);
                for (int y = 1; y <= screen_rows; ++y) {
                    for (int x = 1; x <= screen_columns; ++x) {
                        const CellKind kind = screen.kind_at(x, y);
                        const bool bar = kind == CellKind::bar_low || kind == CellKind::bar_middle ||
                                         kind == CellKind::bar_high || kind == CellKind::bar_stub;
                        // This holds one way only: a space may carry a kind, as blanks inside a
                        // text can, but a drawn glyph may not lack one.
                        if (screen.at(x, y) != ' ') {
                            EXPECT_NE(kind, CellKind::blank) << page.name << " " << x << "," << y;
                        }
                        // A block byte with any other kind, such as one in the header, is not held
                        // to the rules for bars.
                        if (!bar) {
                            continue;
                        }
                        // A bar under one block is its half block alone, on row 18.
                        const unsigned char glyph = screen.at(x, y);
                        if (glyph == glyph::half_block) {
                            EXPECT_EQ(kind, CellKind::bar_stub) << page.name << " " << x << "," << y;
                            EXPECT_EQ(y, 18) << page.name << " " << x;
                            continue;
                        }
                        // Also catches a space or a letter marked as a bar, since the half block
                        // has been dealt with above.
                        EXPECT_EQ(glyph, glyph::full_block) << page.name << " " << x << "," << y;
                        // Block n of a bar stands on row 19 - n, so blocks 1 to 4 are low, 5 to 8
                        // middle and the rest high. A bar of 12 blocks covers rows 7 to 18: four
                        // high, four middle, four low.
                        const CellKind step = y >= 15   ? CellKind::bar_low
                                              : y >= 11 ? CellKind::bar_middle
                                                        : CellKind::bar_high;
                        EXPECT_EQ(kind, step) << page.name << " " << x << "," << y;
                    }
                }
                // The header's blocks are header words, on every page that shows them.
                const std::string row = row_of(screen, 3);
                // Searching for the two blocks side by side keeps a tall bar that crosses row 3
                // from being taken for the header: the bar of hour 5 fills column 20 there, but no
                // half block follows it.
                const std::size_t at = row.find("\xDB\xDC");
                if (words != header && at != std::string::npos) {
                    EXPECT_EQ(screen.kind_at(static_cast<int>(at) + 1, 3), CellKind::title) << page.name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tambrix::test
