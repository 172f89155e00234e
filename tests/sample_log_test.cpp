// Every report over the shipped sample log, checked byte for byte against pages put
// together here from the log's own counts and the page layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "chart_cells.h"
#include "harness.h"

namespace tambrix::test {
namespace {

// Builds the expected bulletins independently and compares them with what a run writes.
// count_sample turns the sample log into Counts, the page builders lay those out on a Page, and
// band cuts out the rows that go into a file. run_reports supplies the actual files and the final
// screen. The tests first check that the sample is varied enough, then compare whole files, then
// look at single cells, so that an error in the builders does not go unnoticed.
const std::vector<std::string> all_reports = {"/G", "/T", "/B", "/D", "/P", "The", "Glimmerdowns", "BBS"};
// The trailing blank is drawn but not counted for centring: board_column uses the 20 visible
// characters, which gives column 30.
constexpr std::string_view board = "The Glimmerdowns BBS ";
constexpr int board_column = 40 - 20 / 2;
// The alphabet without G and Q. A letter's place here is its bar on the door page, so H is bar 6,
// counted from 0.
constexpr std::string_view slots = "ABCDEFHIJKLMNOPRSTUVWXYZ";

// What the log holds, read here without the program's own line tests: every connection
// line of this log reads "  HH:MM  MM-DD-YY  Node number N  @ RATE baud".
struct Counts {
    int callers = 0;
    int ansi = 0;
    std::array<int, 24> hours{};
    // Indexed by the node number itself, 0 to 7.
    std::array<int, 8> nodes{};
    std::array<int, 6> rates{};  // 300, 1200, 2400, 9600, 19200, 38400
    // Indexed by the bulletin number itself, so the highest that fits is 23.
    std::array<int, 24> bulletins{};
    int highest_bulletin = 0;
    // Indexed by letter from A, with G and Q counted as well although the door page passes over
    // them.
    std::array<int, 26> doors{};
    std::array<int, 3> first{};  // month, day, year of the first record
    std::array<int, 3> last{};
};

Counts count_sample(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline stops at the LF and leaves the CR of a DOS line end on the line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    Counts counts;
    constexpr std::array<int, 6> known_rates = {300, 1200, 2400, 9600, 19200, 38400};
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // rfind from position 0 tests only the start of the line. A header on the very last line
        // has no connection line and is not counted.
        if (line.rfind("CALLER #", 0) == 0 && n + 1 < lines.size()) {
            ++counts.callers;
            int hour = 0;
            int minute = 0;
            std::array<int, 3> date{};
            int node = 0;
            int rate = 0;
            // A blank in the pattern matches any run of blanks, so the indent and double blanks
            // need no care, and %d reads "08" as 8.
            const int fields = std::sscanf(lines[n + 1].c_str(), "%d:%d %d-%d-%d Node number %d @ %d baud", &hour,
                                           &minute, &date[0], &date[1], &date[2], &node, &rate);
            // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
            EXPECT_EQ(fields, 7) << lines[n + 1];
            // at() throws for an hour outside 0 to 23 instead of writing past the array.
            ++counts.hours.at(static_cast<std::size_t>(hour));
            ++counts.nodes.at(static_cast<std::size_t>(node));
            for (std::size_t r = 0; r < known_rates.size(); ++r) {
                // A rate outside the known six adds to no counter, though the caller still counts.
                counts.rates[r] += known_rates[r] == rate ? 1 : 0;
            }
            if (counts.callers == 1) {
                counts.first = date;
            }
            // Overwritten at each record, so it ends as the date of the last one in log order,
            // which need not be the latest date.
            counts.last = date;
            continue;
        }
        if (line.rfind("        ANSI", 0) == 0) {
            ++counts.ansi;
        }
        int bulletin = 0;
        // sscanf would accept any indent, so the second test insists on exactly eight blanks. The
        // result 1 only says that a number was read; the word after it is not checked.
        if (std::sscanf(line.c_str(), "        Bulletin no. %d read", &bulletin) == 1 &&
            line.rfind("        Bulletin", 0) == 0) {
            ++counts.bulletins.at(static_cast<std::size_t>(bulletin));
            counts.highest_bulletin = std::max(counts.highest_bulletin, bulletin);
        }
        char door = 0;
        if (std::sscanf(line.c_str(), "        Executed door %c", &door) == 1 &&
            line.rfind("        Executed", 0) == 0) {
            // Anything but a capital letter lands outside 0 to 25, a smaller character by wrapping
            // to a huge index, and at() throws.
            ++counts.doors.at(static_cast<std::size_t>(door - 'A'));
        }
    }
    return counts;
}

// The attribute lets the compiler check the values against the pattern, as it does for printf.
// Results longer than 127 characters are cut.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    std::array<char, 128> text{};
    std::va_list values;
    va_start(values, pattern);
    std::vsnprintf(text.data(), text.size(), pattern, values);
    va_end(values);
    return text.data();
}

// Numbers are padded with a blank, not a zero: month 3, day 1, year 93 reads " 3/ 1/93".
std::string date_line(const Counts& c) {
    return format("From %2d/%2d/%2d to %2d/%2d/%2d", c.first[0], c.first[1], c.first[2], c.last[0], c.last[1],
                  c.last[2]);
}

// A screen put together from the layouts, later text over earlier as on the screen.
class Page {
public:
    Page() : rows_(screen_rows, std::string(screen_columns, ' ')) {}

    // Columns and rows count from 1, as on the screen. Text past the last column fails the test
    // and stops this call only; what was put before stays.
    void put(int x, int y, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int column = x + static_cast<int>(i);
            ASSERT_LE(column, screen_columns) << "text runs off row " << y;
            rows_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(column - 1)] = text[i];
        }
    }
    void put(int x, int y, char glyph) { put(x, y, std::string_view(&glyph, 1)); }

    // The chart: axes, the scale at the peak's nearest step, then the bars.
    void chart(const std::vector<int>& values, int peak, bool two_digit) {
        // Call this after the headings and labels, because a tall bar may run over them. A peak of
        // 18 gives a scale of 12 with one per block, so its 18 blocks reach up to row 1.
        const int count = static_cast<int>(values.size());
        for (int y = 5; y <= 18; ++y) {
            put(8, y, vertical);
        }
        put(8, 19, corner);
        for (int x = 9; x <= 8 + 3 * count; ++x) {
            put(x, 19, horizontal);
        }
        const int step = peak < 48 ? 12 : 50;
        // Rounds the peak to the nearest multiple of the step, with an exact half going down: 30
        // gives 2 steps of 12 and a top of 24, while 31 gives 3 steps and 36.
        const int steps = 2 * (peak % step) > step ? peak / step + 1 : peak / step;
        // At least one step, so that per_block is never 0 and the division for the blocks is
        // defined.
        const int top = (steps < 1 ? 1 : steps) * step;
        scale_value(top, 6);
        scale_value(top / 2, 12);
        // Whole division: a top of 50 gives 4 per block, not 4.17.
        const int per_block = top / 12;
        const int spacing = count > 17 ? 2 : 3;
        for (int i = 0; i < count; ++i) {
            // Labels of two digits take one column more, so from bar 10 on the distance grows by
            // one. With 24 hours, bar 9 stands in column 28, bar 10 in 31 and bar 23 in 70.
            const int column = two_digit && i > 9 ? i * (spacing + 1) + 1 : 10 + i * spacing;
            const int blocks = values[static_cast<std::size_t>(i)] / per_block;
            // A value too small for one block gets the half mark, and so does zero, so no bar
            // position is left blank in row 18.
            if (blocks == 0) {
                put(column, 18, half);
            }
            for (int k = 0; k < blocks; ++k) {
                put(column, 18 - k, full);
            }
        }
    }

    // The bulletin file of rows top to bottom.
    [[nodiscard]] std::string band(int top, int bottom) const {
        std::string bytes;
        for (int y = top; y <= bottom; ++y) {
            // Columns 79 and 80 are dropped and CR LF takes their place, which keeps a row at 80
            // bytes.
            bytes += rows_[static_cast<std::size_t>(y - 1)].substr(0, 78) + "\r\n";
        }
        return bytes;
    }
    [[nodiscard]] const std::string& row(int y) const { return rows_[static_cast<std::size_t>(y - 1)]; }

private:
    // Up to three digits from column 5; longer values end in column 7.
    void scale_value(int value, int y) {
        const std::string digits = std::to_string(value);
        put(digits.size() <= 3 ? 5 : 8 - static_cast<int>(digits.size()), y, digits);
        // Replaces the axis glyph in column 8, so the axis has to be drawn first.
        put(8, y, mark);
    }

    // Row y is at index y - 1. put only overwrites characters, so the rows keep their full width.
    std::vector<std::string> rows_;
};

// The inner text must be 38 characters wide for the right side to land in column 60, under the
// corners.
std::string box_row(std::string_view inner) {
    return std::string(20, ' ') + '\xBA' + std::string(inner) + '\xBA';
}

std::string general_bulletin(const Counts& c) {
    Page page;
    page.put(board_column, 3, board);
    std::vector<std::string> rows = {
        std::string(31, ' ') + "General Statistics",
        std::string(20, ' ') + '\xD6' + std::string(38, horizontal) + '\xB7',
        box_row(std::string(38, ' ')),
        box_row(format("    %5d Users used ANSI Color       ", c.ansi)),
        box_row(format("    %5d Users used MONO mode        ", c.callers - c.ansi)),
        box_row(std::string(38, ' ')),
        box_row(format("    %5d Users logged onto Node #1   ", c.nodes[1])),
    };
    // Node 1 has its row even at zero; nodes 2 to 6 get one only if somebody called there, and
    // each such row pushes the rest of the box down.
    for (int node = 2; node <= 6; ++node) {
        if (c.nodes[static_cast<std::size_t>(node)] != 0) {
            rows.push_back(box_row(format("    %5d Users logged onto Node #", c.nodes[static_cast<std::size_t>(node)]) +
                                   std::to_string(node) + "   "));
        }
    }
    rows.push_back(box_row(std::string(38, ' ')));
    rows.push_back(box_row(format(" %5d Callers logged onto the board  ", c.callers)));
    rows.push_back(box_row(format("      from %2d/%2d/%2d to %2d/%2d/%2d       ", c.first[0], c.first[1], c.first[2],
                                  c.last[0], c.last[1], c.last[2])));
    rows.push_back(std::string(20, ' ') + '\xD3' + std::string(38, horizontal) + '\xBD');
    // The list starts in screen row 4. With no extra node it ends in row 14, with all five in row
    // 19, so the band up to row 20 always holds the whole box.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        page.put(1, 4 + static_cast<int>(i), rows[i]);
    }
    return page.band(3, 20);
}

Page time_page(const Counts& c) {
    Page page;
    page.put(board_column, 3, board);
    page.put(21, 4, format("This represents a total of %d callers", c.callers));
    page.put(27, 5, date_line(c));
    page.put(2, 3, "# of callers");
    page.put(1, 20, "Time");
    page.put(1, 22,
             format("  [%d] @ 300 baud", c.rates[0]) + format("   [%d] @ 1200 baud", c.rates[1]) +
                 format("   [%d] @ 2400 baud", c.rates[2]) + format("   [%d] @ 9600 baud", c.rates[3]));
    // Row 23 lies below the last row of the bulletin, 22, so the two fastest rates are not part of
    // time.bul.
    if (c.rates[4] != 0) {
        page.put(1, 23, format("  [%d] @ 19200 baud", c.rates[4]));
    }
    if (c.rates[5] != 0) {
        page.put(62, 23, format("[%d] @ 38400 baud", c.rates[5]));
    }
    int x = 10;
    int peak = 0;
    for (int h = 0; h < 24; ++h) {
        // The blank is part of the label's width: hours 0 to 9 advance two columns and later ones
        // three, which puts "10" at column 30 and "23" at 69. The chart's bars for those hours
        // stand over the second digit.
        const std::string label = std::to_string(h) + " ";
        page.put(x, 20, label);
        x += static_cast<int>(label.size());
        peak = std::max(peak, c.hours[static_cast<std::size_t>(h)]);
    }
    page.chart(std::vector<int>(c.hours.begin(), c.hours.end()), peak, true);
    return page;
}

Page bulletin_page(const Counts& c) {
    Page page;
    page.put(board_column, 3, board);
    page.put(27, 4, "Frequency of bulletin usage");
    page.put(28, 5, date_line(c));
    page.put(5, 3, "# read");
    page.put(1, 20, "Bulletin");
    // The highest number read, not how many different ones were: bulletins nobody read in between
    // keep their place with an empty bar.
    const int bars = c.highest_bulletin;
    std::vector<int> values;
    int peak = 0;
    for (int k = 0; k < bars; ++k) {
        // The same columns as in chart, so a bar stands over the first digit of its label. With up
        // to 17 bars, label 10 starts in column 37 and label 11 in 41; with more, in 28 and 31.
        const int column = bars <= 17 ? (k <= 9 ? 10 + 3 * k : 4 * k + 1) : (k <= 9 ? 10 + 2 * k : 3 * k + 1);
        page.put(column, 20, std::to_string(k + 1));
        // Bar k belongs to bulletin k + 1, so the count for number 0 is never drawn.
        values.push_back(c.bulletins[static_cast<std::size_t>(k) + 1]);
        peak = std::max(peak, values.back());
    }
    page.chart(values, peak, true);
    return page;
}

Page door_page(const Counts& c) {
    Page page;
    page.put(board_column, 3, board);
    page.put(29, 4, "Frequency of door usage");
    page.put(28, 5, date_line(c));
    page.put(2, 3, "# of callers");
    page.put(1, 20, "Door");
    std::vector<int> values;
    int bars = 0;
    int peak = 0;
    for (char letter : slots) {
        values.push_back(c.doors[static_cast<std::size_t>(letter - 'A')]);
        // Ends as one past the last letter used: if C is the last door opened, bars is 3, even
        // when A and B are zero.
        bars = values.back() != 0 ? static_cast<int>(values.size()) : bars;
        peak = std::max(peak, values.back());
    }
    // Cuts the unused letters at the end, because the number of values decides the spacing and the
    // length of the axis.
    values.resize(static_cast<std::size_t>(bars));
    for (int k = 0; k < bars; ++k) {
        // The spacing must change at 17 bars exactly as in chart, or letters and bars drift apart.
        page.put(10 + (bars <= 17 ? 3 : 2) * k, 20, slots[static_cast<std::size_t>(k)]);
    }
    page.chart(values, peak, false);
    return page;
}

struct Bulletins {
    std::string general, time, bullet, door;
};

// Runs in a fresh folder and reads the files while it still exists. The caller gets the texts back
// as the result and the screen, status and errors through outcome.
Bulletins run_reports(const std::vector<std::string>& arguments, RunOutcome& outcome) {
    TempDir dir;
    dir.write("callers.log", example_log());
    outcome = run_in(dir, arguments);
    return {dir.read("general.bul"), dir.read("time.bul"), dir.read("bullet.bul"), dir.read("door.bul")};
}

void expect_dos_rows(const std::string& file, std::size_t rows, const char* name) {
    // Must hold before the loop: substr throws when its start is past the end of a shorter file.
    ASSERT_EQ(file.size(), rows * 80) << name;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string line = file.substr(r * 80, 80);
        EXPECT_EQ(line.substr(78), "\r\n") << name << " line " << r + 1;
        EXPECT_EQ(line.substr(0, 78).find_first_of("\r\n"), std::string::npos) << name << " line " << r + 1;
    }
}

void expect_lines_equal(const std::string& actual, const std::string& expected, const char* name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t at = 0; at < expected.size(); at += 80) {
        EXPECT_EQ(actual.substr(at, 78), expected.substr(at, 78)) << name << " line " << at / 80 + 1;
    }
}

const Counts& counts() {
    // Counted once, at the first call. If a connection line cannot be read, the failure is
    // therefore reported in whichever test calls this first.
    static const Counts read_once = count_sample(example_log());
    return read_once;
}

// The sample is meant to exercise the pages; make sure it still does before trusting it.
TEST(SampleLog, HoldsEveryKindOfLine) {
    const Counts& c = counts();
    EXPECT_GT(c.callers, 100);
    EXPECT_GT(c.ansi, 0);
    EXPECT_LT(c.ansi, c.callers);
    for (std::size_t rate = 0; rate < c.rates.size(); ++rate) {
        EXPECT_GT(c.rates[rate], 0) << "rate " << rate;
    }
    EXPECT_GE(c.highest_bulletin, 10);  // two-digit labels
    // 23 is the last index of the bulletin counters, and the page builder reads up to the highest
    // number.
    EXPECT_LE(c.highest_bulletin, 23);
    EXPECT_GT(c.doors['G' - 'A'] + c.doors['Q' - 'A'], 0);  // passed over on the door page
}

TEST(SampleLog, AllFourBulletinsMatchTheirLayouts) {
    RunOutcome outcome;
    const Bulletins files = run_reports(all_reports, outcome);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");

    // Screen rows 3 to 20 make 18 lines and rows 3 to 22 make 20.
    expect_dos_rows(files.general, 18, "general.bul");
    expect_dos_rows(files.time, 20, "time.bul");
    expect_dos_rows(files.bullet, 20, "bullet.bul");
    expect_dos_rows(files.door, 20, "door.bul");
    EXPECT_EQ(files.general.size(), 1440U);
    EXPECT_EQ(files.time.size(), 1600U);

    const Counts& c = counts();
    expect_lines_equal(files.general, general_bulletin(c), "general.bul");
    expect_lines_equal(files.time, time_page(c).band(3, 22), "time.bul");
    expect_lines_equal(files.bullet, bulletin_page(c).band(3, 22), "bullet.bul");
    expect_lines_equal(files.door, door_page(c).band(3, 22), "door.bul");
}

// A few facts read straight off the files, so that a wrong page builder above cannot hide
// a wrong page.
TEST(SampleLog, SpotChecks) {
    RunOutcome outcome;
    const Bulletins files = run_reports(all_reports, outcome);
    const Counts& c = counts();
    // Screen cell (x, y) in a file that starts with row 3.
    const auto offset = [](int x, int y) {
        // Each row is 80 bytes with its line end: cell (10, 20) is at 17 * 80 + 9 = 1369.
        return static_cast<std::size_t>(y - 3) * 80 + static_cast<std::size_t>(x - 1);
    };
    const auto cell = [&](const std::string& file, int x, int y) { return file[offset(x, y)]; };
    const auto text = [&](const std::string& file, int x, int y, std::size_t n) {
        return file.substr(offset(x, y), n);
    };
    // General page: counts right-aligned ending in column 30 (27 for the callers).
    EXPECT_EQ(text(files.general, 26, 7, 5), format("%5d", c.ansi));
    EXPECT_EQ(text(files.general, 26, 10, 5), format("%5d", c.nodes[1]));
    EXPECT_EQ(text(files.general, 21, 5, 1), "\xD6");
    // Time page: hour 10 in column 31 over the 0 of its label, hour 23 in column 70.
    EXPECT_EQ(text(files.time, 30, 20, 2), "10");
    EXPECT_EQ(text(files.time, 69, 20, 2), "23");
    // Holds even for an hour without callers, since that draws the half mark.
    EXPECT_NE(cell(files.time, 31, 18), ' ');
    EXPECT_NE(cell(files.time, 70, 18), ' ');
    // The column between the bars of hours 9 and 10 stays blank, which catches a bar set over the
    // first digit.
    EXPECT_EQ(cell(files.time, 30, 18), ' ');
    EXPECT_EQ(text(files.time, 1, 22, 3 + std::to_string(c.rates[0]).size()), "  [" + std::to_string(c.rates[0]));
    // Bulletin page: bulletin 1's label and bar in column 10.
    EXPECT_EQ(text(files.bullet, 10, 20, 3), "1  ");
    EXPECT_NE(cell(files.bullet, 10, 18), ' ');
    // Door page: the first letter in column 10, no G and no Q on the label row.
    EXPECT_EQ(cell(files.door, 10, 20), 'A');
    // The word "Door" on the same row has neither capital, so only a door label could be found
    // here.
    EXPECT_EQ(text(files.door, 1, 20, 78).find_first_of("GQ"), std::string::npos);
}

TEST(SampleLog, SwitchOrderChangesNothingAndTheDoorPageStays) {
    RunOutcome in_order;
    const Bulletins first = run_reports(all_reports, in_order);
    RunOutcome reordered;
    const Bulletins second = run_reports({"/D", "/B", "/T", "/G", "/P", "The", "Glimmerdowns", "BBS"}, reordered);
    ASSERT_EQ(reordered.status, 0) << reordered.errors;
    EXPECT_EQ(second.general, first.general);
    EXPECT_EQ(second.time, first.time);
    EXPECT_EQ(second.bullet, first.bullet);
    EXPECT_EQ(second.door, first.door);

    const Page door = door_page(counts());
    for (const RunOutcome* outcome : {&in_order, &reordered}) {
        for (int y = 1; y <= screen_rows; ++y) {
            // Compares whole rows, including columns 79 and 80 and the rows outside the bulletin,
            // so a status message left in row 23 would show up.
            EXPECT_EQ(row_of(outcome->screen, y), door.row(y)) << "row " << y;
        }
        EXPECT_TRUE(outcome->screen.cursor_hidden());
    }
}

}  // namespace
}  // namespace tambrix::test
