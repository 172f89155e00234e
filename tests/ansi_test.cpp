// The colour bulletins: each is its bulletin cell for cell with ANSI colours, and with
// --sauce ends in an exact SAUCE record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_text.h"
#include "driver/options.h"
#include "harness.h"
#include "pages/pages.h"
#include "screen/ansi.h"
#include "screen/capture.h"
#include "screen/sauce.h"

namespace tambrix::test {
namespace {

using Draw = void (*)(TextScreen&, const Tallies&, const DateRange&, PageHeader);

// The rows of a page that go into its bulletin, both ends counted, so a page gives bottom - top +
// 1 lines. The tests draw a whole screen and then capture just this range.
struct Page {
    const char* name;
    Draw draw;
    int top;
    int bottom;
};
const Page pages[] = {
    {"general", draw_general_page, general_top, general_bottom},
    {"time", draw_time_page, chart_top, chart_bottom},
    {"bulletin", draw_bulletin_page, chart_top, chart_bottom},
    {"door", draw_door_page, chart_top, chart_bottom},
};

// The period given to pages whose dates don't matter to the test. Years are held in two digits
// here.
const DateRange march{.bmonth = 3, .bday = 1, .byear = 93, .emonth = 3, .eday = 21, .eyear = 93};

// The header's number is the length of its words less one, which leaves out the blank that ends
// words such as "My Board ": 9 bytes give 8. Without words it must be 0, since the subtraction
// would give -1.
TextScreen drawn(const Page& page, const Tallies& tallies, std::string_view words, const DateRange& dates = march) {
    TextScreen screen;
    page.draw(screen, tallies, dates, {words, words.empty() ? 0 : static_cast<int>(words.size()) - 1});
    return screen;
}

// Tallies of the shapes that stretch a page: none, the zero stub of a bulletin page with
// only bulletin 1, counts past a field's width (the eight-digit scale labels, the rate line
// that wraps), negative ones.
std::vector<Tallies> tally_shapes() {
    // The first shape is left as it is constructed; the lines below fill in the other three.
    std::vector<Tallies> shapes(4);
    shapes[1].totalCallers = 737;
    shapes[1].ansicount = 456;
    // The nodes add up to the 737 callers: 295 + 205 + 146 + 91. The speeds in the next line add
    // up to 715, so the two tables need not agree on a total.
    shapes[1].nodetally = {0, 295, 205, 146, 91, 0, 0, 0};
    shapes[1].baudtally = {26, 84, 267, 184, 120, 34};
    shapes[1].timetally[21] = 107;
    shapes[1].bull[1] = 167;
    shapes[1].biggestbull = 1;
    shapes[1].doortally[0] = 58;
    // The largest 32-bit int, so a page that adds to the caller count or multiplies it in that
    // type would overflow.
    shapes[2].totalCallers = 2'147'483'647;
    shapes[2].ansicount = 99'999'999;
    shapes[2].nodetally.fill(99'999'999);
    shapes[2].baudtally.fill(99'999'999);
    shapes[2].timetally.fill(12'345'678);
    shapes[2].bull.fill(99'999'999);
    shapes[2].biggestbull = 23;
    shapes[2].doortally.fill(99'999'999);
    shapes[3].ansicount = 5;  // more ANSI lines than callers
    // A count below zero must still draw a page whose cells and colours match its bulletin.
    shapes[3].timetally[0] = -40;
    shapes[3].bull[5] = 1;
    shapes[3].biggestbull = 5;
    shapes[3].doortally[25] = 1;
    return shapes;
}

// Header words a caller must not be able to use against the terminal, and ones that look
// like what the pages draw.
const std::string_view hostile_headers[] = {
    "My Board ",
    "",
    "\x1B[2J\x1B[31mred ",
    "bell\x07 cr\r tab\t del\x7F ",
    "\x1B",
    "BBS 2000 \xDB\xDC\xC4 ",
    "[0m [31m ; m ",
    std::string_view("0123456789012345678901234567890123456789012345678901234567890123456789012345678"),
};

// Takes an unsigned char because plain char may be signed: glyph bytes such as 0xDB would then be
// negative, fall below 0x20 and be taken for controls.
bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The one difference allowed between a colour bulletin without its colours and its
// bulletin: a control byte of the bulletin is a blank in the colour one.
void expect_same_but_controls(std::string_view plain, std::string_view colourless, const std::string& where) {
    // Equal sizes come first, since the loop indexes both texts by one position. A failed ASSERT
    // leaves this helper but not the test that called it, so the remaining pages are still
    // compared.
    ASSERT_EQ(colourless.size(), plain.size()) << where;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const auto byte = static_cast<unsigned char>(plain[i]);
        // A bulletin row is 80 bytes, 78 cells and then CR LF. Byte 158 is 78 in its row, the CR
        // of the second one. CR and LF are control bytes too, so without this test they would be
        // expected as blanks.
        const bool crlf = (i % 80) >= 78;  // the line ends are the bulletin's own
        if (is_control(byte) && !crlf) {
            ASSERT_EQ(colourless[i], ' ') << where << " byte " << i;
        } else {
            ASSERT_EQ(colourless[i], plain[i]) << where << " byte " << i;
        }
    }
}

// Both captures come from one drawn screen, so a difference can only come from how the rows are
// written out, not from the drawing. Four shapes, eight headers and four pages make 128
// comparisons.
TEST(AnsiBulletin, WithoutItsColoursItIsItsBulletinOnEveryPage) {
    for (const Tallies& tallies : tally_shapes()) {
        for (const std::string_view words : hostile_headers) {
            for (const Page& page : pages) {
                const TextScreen screen = drawn(page, tallies, words);
                const std::string ans = capture_ansi_rows(screen, page.top, page.bottom);
                const std::string where = std::string(page.name) + " with '" + printable(words) + "'";
                const std::string colourless = without_sgr(ans);
                // An escape still here is not part of a colour sequence. If a header's own colour
                // sequence got through and was stripped along with the page's, the text would come
                // out shorter and the size check below would fail.
                EXPECT_EQ(colourless.find('\x1B'), std::string::npos) << where;
                expect_same_but_controls(capture_rows(screen, page.top, page.bottom), colourless, where);
            }
        }
    }
}

// Every visible cell in its kind's colour; each sequence one of the sixteen colours of
// ANSI.SYS and set where it changes the colour; every line back in the default colours
// before its CR LF, within 78 columns.
TEST(AnsiBulletin, EachCellInItsKindsColourSetOnlyWhereItChanges) {
    for (const Tallies& tallies : tally_shapes()) {
        for (const Page& page : pages) {
            const TextScreen screen = drawn(page, tallies, "BBS 2000 ");
            const std::string ans = capture_ansi_rows(screen, page.top, page.bottom);
            const std::vector<AnsiLine> lines = read_ansi(ans);
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(page.bottom - page.top + 1)) << page.name;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const AnsiLine& line = lines[i];
                // Captured lines count from 0 and screen rows from the page's top, so line i is
                // row top + i.
                const int y = page.top + static_cast<int>(i);
                const std::string where = std::string(page.name) + " row " + std::to_string(y);
                EXPECT_TRUE(line.ends_in_reset) << where;
                // An ASSERT, because the column loop below reads a cell for each of these columns
                // without checking.
                ASSERT_EQ(line.cells.size(), static_cast<std::size_t>(capture_columns)) << where;
                for (const std::string& parameters : line.sequences) {
                    EXPECT_TRUE(is_ansi_sys_colour(parameters)) << where << ": " << parameters;
                }
                EXPECT_EQ(line.needless_sequences, 0) << where;
                for (int x = 1; x <= capture_columns; ++x) {
                    const AnsiCell& cell = line.cells[static_cast<std::size_t>(x - 1)];
                    // A blank shows no foreground colour, so the writer may leave whatever colour
                    // is in force there; setting one just for a blank would add a sequence that
                    // changes nothing visible.
                    if (cell.byte != ' ') {
                        EXPECT_EQ(cell.colour, colour_of(screen.kind_at(x, y))) << where << " column " << x;
                    }
                }
            }
        }
    }
}

// Each kind the issue names has its own colour, readable on black: no black, no dark blue.
TEST(AnsiBulletin, TheKindsHaveColoursOfTheirOwn) {
    const CellKind shown[] = {CellKind::frame, CellKind::title, CellKind::label, CellKind::figure, CellKind::bar_low};
    std::set<std::string_view> colours;
    for (const CellKind kind : shown) {
        // The set below keeps views, not copies, so the text returned here has to outlast the
        // loop.
        const std::string_view colour = colour_of(kind);
        EXPECT_TRUE(is_ansi_sys_colour(std::string(colour))) << colour;
        EXPECT_EQ(colour.find("30"), std::string_view::npos) << colour;
        // Only the plain dark blue is ruled out; a bright blue such as "0;1;34" would pass this
        // check.
        EXPECT_NE(colour, "0;34") << colour;
        colours.insert(colour);
    }
    // The set drops duplicates, so two kinds sharing a colour would leave it smaller than the
    // list.
    EXPECT_EQ(colours.size(), std::size(shown));
    EXPECT_EQ(colour_of(CellKind::blank), "0");
    EXPECT_EQ(colour_of(CellKind::text), "0");
}

// The published layout of a SAUCE 00.00 record, read field by field at its offsets.
struct SauceFields {
    // Together the fields cover all 128 bytes of the record: 82 of text, 8 of date, 16 of numbers,
    // and 22 at the end.
    std::string id, version, title, author, group, date;
    std::uint32_t file_size = 0;
    unsigned data_type = 0, file_type = 0;
    unsigned tinfo1 = 0, tinfo2 = 0, tinfo3 = 0, tinfo4 = 0;
    unsigned comments = 0, flags = 0;
    std::string tinfos;
};

// Lowest byte first: 70 11 01 00 in hex gives 112 + 4,352 + 65,536 = 70,000. Each byte goes
// through unsigned char, or one of 0x80 and above could be sign-extended and set all the higher
// bits. The size is at most 4, what a 32-bit unsigned holds.
unsigned little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
    unsigned value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// Needs the full 128 bytes: the numbers are read by index with no bounds check. The text fields
// are copied into strings, so the result does not depend on the record's buffer.
SauceFields read_sauce(std::string_view record) {
    SauceFields f;
    f.id = record.substr(0, 5);
    f.version = record.substr(5, 2);
    f.title = record.substr(7, 35);
    f.author = record.substr(42, 20);
    f.group = record.substr(62, 20);
    f.date = record.substr(82, 8);
    f.file_size = little_endian(record, 90, 4);
    f.data_type = little_endian(record, 94, 1);
    f.file_type = little_endian(record, 95, 1);
    f.tinfo1 = little_endian(record, 96, 2);
    f.tinfo2 = little_endian(record, 98, 2);
    f.tinfo3 = little_endian(record, 100, 2);
    f.tinfo4 = little_endian(record, 102, 2);
    f.comments = little_endian(record, 104, 1);
    f.flags = little_endian(record, 105, 1);
    f.tinfos = record.substr(106, 22);
    return f;
}

struct SauceCase {
    const char* name;
    std::string_view title;
    std::string_view date;
    std::string_view want_title;  // 35 bytes
    std::string_view want_date;
};

// Titles are padded with blanks or cut to 35 bytes. In the last case the ESC becomes the leading
// blank, while BEL and DEL become blanks that run into the padding.
const SauceCase sauce_cases[] = {
    {"short title", "My Board ", "19930321", "My Board                           ", "19930321"},
    {"no title, no date", "", "", "                                   ", "        "},
    {"title cut at 35", "The Glimmerdowns BBS of the Northern Hills ", "20791231",
     "The Glimmerdowns BBS of the Norther", "20791231"},
    {"exactly 35", "12345678901234567890123456789012345", "19800101", "12345678901234567890123456789012345",
     "19800101"},
    {"controls are blanks", "\x1B[31mred\x07\x7F", "", " [31mred                           ", "        "},
};

TEST(Sauce, TheRecordHoldsEachFieldWhereTheFormatPutsIt) {
    for (const SauceCase& c : sauce_cases) {
        // This text is 20 bytes, so the file is 20 + 1 + 128 = 149 and the size field must say 20.
        // It has one line but 18 is passed, which shows that the line count is taken from the
        // argument and not counted from the text.
        const std::string text = "\x1B[0;1;37mhello\x1B[0m\r\n";
        const std::string file = with_sauce(text, c.title, c.date, 18);
        ASSERT_EQ(file.size(), text.size() + 1 + 128) << c.name;
        EXPECT_EQ(file.substr(0, text.size()), text) << c.name;
        EXPECT_EQ(file[text.size()], '\x1A') << c.name;
        const SauceFields f = read_sauce(std::string_view(file).substr(text.size() + 1));
        EXPECT_EQ(f.id, "SAUCE") << c.name;
        EXPECT_EQ(f.version, "00") << c.name;
        EXPECT_EQ(f.title, c.want_title) << c.name;
        EXPECT_EQ(f.author, std::string(20, ' ')) << c.name;
        EXPECT_EQ(f.group, std::string(20, ' ')) << c.name;
        EXPECT_EQ(f.date, c.want_date) << c.name;
        EXPECT_EQ(f.file_size, text.size()) << c.name;  // the bytes before the Ctrl-Z
        EXPECT_EQ(f.data_type, 1U) << c.name;           // Character
        EXPECT_EQ(f.file_type, 1U) << c.name;           // ANSi
        EXPECT_EQ(f.tinfo1, 80U) << c.name;             // columns
        EXPECT_EQ(f.tinfo2, 18U) << c.name;             // lines
        EXPECT_EQ(f.tinfo3, 0U) << c.name;
        EXPECT_EQ(f.tinfo4, 0U) << c.name;
        EXPECT_EQ(f.comments, 0U) << c.name;
        EXPECT_EQ(f.flags, 0U) << c.name;
        // The tail is filled with zero bytes, unlike author and group, which are filled with
        // blanks.
        EXPECT_EQ(f.tinfos, std::string(22, '\0')) << c.name;
    }
}

// 70,000 is past the 65,535 that two bytes hold; cut to two, it would read back as 4,464. The line
// count 875 is 3 * 256 + 107, so it needs both of its bytes as well.
TEST(Sauce, ASizeBeyondTwoBytesIsLittleEndianInFour) {
    const std::string text(70'000, 'x');
    const std::string file = with_sauce(text, "", "", 875);
    const SauceFields f = read_sauce(std::string_view(file).substr(file.size() - 128));
    EXPECT_EQ(f.file_size, 70'000U);
    EXPECT_EQ(f.tinfo2, 875U);
}

struct EndDateCase {
    int month;
    int day;
    int year;
    std::string_view want;
};

TEST(Sauce, TheDateIsThePeriodsLastDayWhereThatIsACalendarDay) {
    // Two-digit years from 80 up belong to the 1900s and those below to the 2000s: 80 is 1980, 79
    // is 2079. February 29 therefore exists in year 0, which is 2000, but not in 93. A month, day
    // or year out of range gives an empty date, which the record shows as eight blanks.
    const EndDateCase cases[] = {
        {3, 21, 93, "19930321"}, {1, 1, 80, "19800101"}, {12, 31, 79, "20791231"}, {2, 29, 0, "20000229"},
        {2, 29, 96, "19960229"}, {2, 29, 93, ""},        {2, 30, 0, ""},           {4, 31, 93, ""},
        {13, 1, 93, ""},         {0, 5, 93, ""},         {3, 0, 93, ""},           {3, 21, 100, ""},
        {3, 21, -1, ""},         {-3, 21, 93, ""},       {3, 32, 93, ""},
    };
    for (const EndDateCase& c : cases) {
        // Only the end of the period varies; the start is one fixed calendar day, so an empty
        // result comes from the end date alone.
        const DateRange dates{.bmonth = 1, .bday = 1, .byear = 80, .emonth = c.month, .eday = c.day, .eyear = c.year};
        EXPECT_EQ(period_end_date(dates), c.want) << c.month << "/" << c.day << "/" << c.year;
    }
}

}  // namespace
}  // namespace tambrix::test
