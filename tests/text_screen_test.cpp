/*
 * Drives a TextScreen, a grid of 80 by 25 byte cells with a cursor counted from 1, and reads back
 * its cells, cursor and cell kinds. Each test works on screens of its own: it places the cursor
 * with move, writes through print, put_char or printf, then compares what landed where. Two rules
 * run through the expected values: filling column 80 moves the cursor on at once, and moving on
 * from row 25 scrolls the screen up. A newline steps to the next row when printed but is stored as
 * a cell by put_char.
 */
#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "harness.h"

namespace tambrix {
namespace {

using test::cells;
using test::row_of;

// Cleared cells hold spaces rather than zero bytes, so an empty row equals 80 spaces.
const std::string blank_row(screen_columns, ' ');

// Puts a marker letter at the start of every row, 'A' on row 1 to 'Y' on row 25.
void mark_rows(TextScreen& screen) {
    // Only column 1 is written, so even the letter on row 25 leaves the cursor at column 2 and
    // nothing scrolls.
    for (int y = 1; y <= screen_rows; ++y) {
        screen.move(1, y);
        screen.put_char(static_cast<unsigned char>('A' + y - 1));
    }
}

TEST(TextScreen, StartsAndClearsToSpacesWithTheCursorHome) {
    TextScreen screen;
    for (int y = 1; y <= screen_rows; ++y) {
        ASSERT_EQ(row_of(screen, y), blank_row) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 1);

    // The screen has to hold text and the cursor has to be away from home first, or a clear() that
    // did nothing would pass the checks below.
    mark_rows(screen);
    screen.move(40, 12);
    screen.print("text");
    screen.clear();
    for (int y = 1; y <= screen_rows; ++y) {
        ASSERT_EQ(row_of(screen, y), blank_row) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 1);
}

TEST(TextScreen, MoveOffTheScreenLeavesTheCursor) {
    struct Case {
        int x;
        int y;
        int want_x;
        int want_y;
    };
    // One bad coordinate rejects the whole move: (0, 5) has a valid row, yet the cursor stays at
    // (10, 7) and does not go to row 5.
    const Case cases[] = {
        {1, 1, 1, 1},  {80, 25, 80, 25}, {80, 1, 80, 1},  {1, 25, 1, 25}, {0, 5, 10, 7},   {81, 5, 10, 7},
        {5, 0, 10, 7}, {5, 26, 10, 7},   {-1, -1, 10, 7}, {0, 0, 10, 7},  {81, 26, 10, 7}, {40, 12, 40, 12},
    };
    for (const Case& c : cases) {
        TextScreen screen;
        // A starting point that none of the cases ask for tells a rejected move from one that was
        // carried out or clamped to an edge.
        screen.move(10, 7);
        screen.move(c.x, c.y);
        EXPECT_EQ(screen.cursor_x(), c.want_x) << "move(" << c.x << ", " << c.y << ")";
        EXPECT_EQ(screen.cursor_y(), c.want_y) << "move(" << c.x << ", " << c.y << ")";
    }
}

TEST(TextScreen, NewlineGoesToColumnOneOfTheNextRowAndErasesNothing) {
    TextScreen screen;
    screen.print("first line");
    screen.move(1, 2);
    screen.print("second line");
    // Column 5 leaves text on both sides of the cursor, so a newline that erased the rest of its
    // row would show.
    screen.move(5, 1);
    screen.print("\n");
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 2);
    EXPECT_EQ(cells(screen, 1, 1, 10), "first line");
    EXPECT_EQ(cells(screen, 1, 2, 11), "second line");

    // "ab" replaces only the first two letters of "second line", and the newline leaves "cond
    // line" standing. "cd" then starts row 3, with a blank cell after it.
    screen.print("ab\ncd");
    EXPECT_EQ(cells(screen, 1, 2, 11), "abcond line");
    EXPECT_EQ(cells(screen, 1, 3, 3), "cd ");
    EXPECT_EQ(screen.cursor_x(), 3);
    EXPECT_EQ(screen.cursor_y(), 3);
}

TEST(TextScreen, WritingColumnEightyMovesOnAtOnce) {
    TextScreen screen;
    screen.move(79, 4);
    screen.print("xy");
    EXPECT_EQ(screen.at(79, 4), 'x');
    EXPECT_EQ(screen.at(80, 4), 'y');
    // The cursor is already on the next row, before anything else is written.
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 5);
    screen.print("z");
    EXPECT_EQ(screen.at(1, 5), 'z');

    // A newline right after column 80 therefore moves one row further.
    screen.move(80, 6);
    // The 'q' fills column 80 of row 6 and takes the cursor to (1, 7); the newline then takes it
    // from there to row 8, leaving row 7 empty.
    screen.print("q\n");
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 8);

    // put_char behaves the same.
    screen.move(80, 9);
    screen.put_char('p');
    EXPECT_EQ(screen.at(80, 9), 'p');
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 10);
}

TEST(TextScreen, LongTextWrapsAfterColumnEighty) {
    TextScreen screen;
    screen.move(1, 3);
    std::string text;
    // The digits repeat every ten, so the 80 that fill row 3 end in '9' and the five left over,
    // "01234", land in columns 1 to 5 of row 4 with the cursor after them.
    for (int i = 0; i < 85; ++i) {
        text += static_cast<char>('0' + i % 10);
    }
    screen.print(text);
    EXPECT_EQ(row_of(screen, 3), text.substr(0, 80));
    EXPECT_EQ(cells(screen, 1, 4, 6), text.substr(80) + " ");
    EXPECT_EQ(screen.cursor_x(), 6);
    EXPECT_EQ(screen.cursor_y(), 4);
}

TEST(TextScreen, WritingColumnEightyOfRowTwentyFiveScrollsAtOnce) {
    TextScreen screen;
    mark_rows(screen);
    screen.move(80, 25);
    screen.put_char('#');
    // Row 25 with its '#' moved up to row 24; the new row 25 is empty.
    EXPECT_EQ(screen.at(1, 24), 'Y');
    EXPECT_EQ(screen.at(80, 24), '#');
    EXPECT_EQ(row_of(screen, 25), blank_row);
    // The 'A' of row 1 is gone, which shows that exactly one row scrolled off the top.
    EXPECT_EQ(screen.at(1, 1), 'B');
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 25);
}

TEST(TextScreen, NewlinesPastRowTwentyFiveScrollUpOneRowEach) {
    struct Case {
        int newlines;
        char top;  // marker now on row 1
    };
    // From row 25 each newline scrolls once, so row 1 shows the letter as many places after 'A' as
    // there were newlines: 2 give 'C', 24 give 'Y'.
    const Case cases[] = {{1, 'B'}, {2, 'C'}, {24, 'Y'}};
    for (const Case& c : cases) {
        TextScreen screen;
        mark_rows(screen);
        screen.move(3, 25);
        screen.print("end");
        for (int i = 0; i < c.newlines; ++i) {
            screen.print("\n");
        }
        EXPECT_EQ(screen.at(1, 1), c.top) << c.newlines << " newlines";
        // Row 25 held its marker, a blank in column 2 and "end" in columns 3 to 5. After 2
        // newlines that text is on row 23, and rows 24 and 25 are empty.
        EXPECT_EQ(cells(screen, 1, 25 - c.newlines, 6), "Y end ") << c.newlines << " newlines";
        for (int y = 26 - c.newlines; y <= 25; ++y) {
            EXPECT_EQ(row_of(screen, y), blank_row) << "row " << y << " after " << c.newlines << " newlines";
        }
        EXPECT_EQ(screen.cursor_x(), 1);
        EXPECT_EQ(screen.cursor_y(), 25);
    }

    // Twenty-five leave nothing of what was there.
    TextScreen screen;
    mark_rows(screen);
    // The count depends on starting at the bottom: from row 1 the first 24 newlines would only
    // move the cursor down.
    screen.move(1, 25);
    screen.print(std::string(25, '\n'));
    for (int y = 1; y <= screen_rows; ++y) {
        ASSERT_EQ(row_of(screen, y), blank_row) << "row " << y;
    }
}

TEST(TextScreen, OnlyTheNewlineIsSpecialInPrintedText) {
    TextScreen screen;
    screen.move(1, 2);
    // CR, tab, backspace, bell, form feed, escape, Ctrl-Z, DEL and high bytes all land in cells.
    const std::string bytes = "\r\t\b\a\f\x1B\x1A\x7F\x01\xFF\xDB";
    screen.print(bytes);
    EXPECT_EQ(cells(screen, 1, 2, static_cast<int>(bytes.size())), bytes);
    EXPECT_EQ(screen.cursor_x(), 1 + static_cast<int>(bytes.size()));
    EXPECT_EQ(screen.cursor_y(), 2);

    // A NUL inside the text is a byte like any other.
    screen.move(1, 3);
    // The explicit length is needed because a string_view made from the bare literal would stop at
    // the NUL.
    screen.print(std::string_view("a\0b", 3));
    EXPECT_EQ(screen.at(1, 3), 'a');
    EXPECT_EQ(screen.at(2, 3), 0);
    EXPECT_EQ(screen.at(3, 3), 'b');
}

TEST(TextScreen, PutCharStoresAnyByteAndMovesOn) {
    TextScreen screen;
    screen.move(8, 5);
    screen.put_char(0xB3);
    // Unlike print, put_char gives the newline a cell of its own, and the cursor goes from column
    // 9 to column 10 of the same row.
    screen.put_char('\n');
    screen.put_char(0x00);
    screen.put_char(0xC4);
    EXPECT_EQ(screen.at(8, 5), 0xB3);
    EXPECT_EQ(screen.at(9, 5), '\n');
    EXPECT_EQ(screen.at(10, 5), 0x00);
    EXPECT_EQ(screen.at(11, 5), 0xC4);
    EXPECT_EQ(screen.cursor_x(), 12);
    EXPECT_EQ(screen.cursor_y(), 5);
}

TEST(TextScreen, GetCharReadsTheCellUnderTheCursorWhichStaysPut) {
    TextScreen screen;
    screen.move(20, 10);
    screen.print("A\xDB");
    struct Case {
        int x;
        int y;
        unsigned char character;
    };
    const Case cases[] = {{20, 10, 'A'}, {21, 10, 0xDB}, {22, 10, ' '}, {1, 1, ' '}};
    for (const Case& c : cases) {
        screen.move(c.x, c.y);
        // The low byte is the character and the high byte its attribute, so the 'A' at (20, 10)
        // reads as 0x0741.
        const std::uint16_t value = screen.get_char();
        EXPECT_EQ(value & 0xFF, c.character) << "at (" << c.x << ", " << c.y << ")";
        // Light grey on black, the console's normal attribute.
        EXPECT_EQ(value >> 8, 0x07) << "at (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(screen.cursor_x(), c.x);
        EXPECT_EQ(screen.cursor_y(), c.y);
    }
}

// What one printf call leaves on row 1 of a fresh screen; a macro keeps the format a literal
// that the compiler checks.
#define PRINTED(...)                                       \
    [] {                                                   \
        TextScreen screen;                                 \
        screen.printf(__VA_ARGS__);                        \
        return cells(screen, 1, 1, screen.cursor_x() - 1); \
    }()

// PRINTED reads as many cells as the cursor advanced, so padding counts, but the output must stay
// within row 1 and short of column 80. Field widths are minimums: 123 in "%2d" keeps all three
// digits. The bar after some formats marks where the field ends.
TEST(TextScreen, PrintfFormatsThePagesUse) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {PRINTED("%d", 0), "0"},
        {PRINTED("%d", -42), "-42"},
        {PRINTED("%d", 40000), "40000"},
        {PRINTED("%2d", 7), " 7"},
        {PRINTED("%2d", 12), "12"},
        {PRINTED("%2d", 123), "123"},
        {PRINTED("%5d", 42), "   42"},
        {PRINTED("%5d", 123456), "123456"},
        {PRINTED("%s|", "board"), "board|"},
        {PRINTED("%s|", ""), "|"},
        {PRINTED("%c|", 'x'), "x|"},
        {PRINTED("%c|", 0xDB), "\xDB|"},
        {PRINTED("%-2c|", 'x'), "x |"},
        {PRINTED("%-3c|", 'x'), "x  |"},
        {PRINTED("From %2d/%2d/%2d to %2d/%2d/%2d", 3, 15, 91, 12, 1, 93), "From  3/15/91 to 12/ 1/93"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.want);
    }
}

#undef PRINTED

TEST(TextScreen, PrintfNewlinesAndLongOutput) {
    TextScreen screen;
    // Starting on row 24 lets the newline reach row 25 without a scroll, so both values can be
    // checked where they were written.
    screen.move(1, 24);
    screen.printf("%d\n%s", 5, "x");
    EXPECT_EQ(screen.at(1, 24), '5');
    EXPECT_EQ(screen.at(1, 25), 'x');

    // Longer than any small formatting buffer: all of it lands, wrapping row by row.
    TextScreen wide;
    const std::string text(700, 'w');
    // The '!' comes last of 701 characters, so finding it in its place proves that nothing was cut
    // off or dropped on the way.
    wide.printf("%s!", text.c_str());
    EXPECT_EQ(wide.at(1, 1), 'w');
    EXPECT_EQ(wide.at(61, 9), '!');  // 700 = 8 rows of 80 + 60
    EXPECT_EQ(wide.cursor_x(), 62);
    EXPECT_EQ(wide.cursor_y(), 9);
}

TEST(TextScreen, RowAndAtOutsideTheGrid) {
    TextScreen screen;
    // Reading off the grid gives 0, not the space of an empty cell. A stored NUL reads as 0 too,
    // so the value alone does not prove a position invalid.
    EXPECT_EQ(screen.at(0, 1), 0);
    EXPECT_EQ(screen.at(81, 1), 0);
    EXPECT_EQ(screen.at(1, 0), 0);
    EXPECT_EQ(screen.at(1, 26), 0);
    EXPECT_TRUE(screen.row(0).empty());
    EXPECT_TRUE(screen.row(26).empty());
    EXPECT_EQ(screen.row(25).size(), 80U);
}

TEST(TextScreen, HideCursorIsRemembered) {
    TextScreen screen;
    EXPECT_FALSE(screen.cursor_hidden());
    screen.hide_cursor();
    // clear() resets the cells and the cursor position, but a hidden cursor has to stay hidden
    // through it.
    screen.clear();
    EXPECT_TRUE(screen.cursor_hidden());
}

// A cell's kind is what the pen held when the cell was written, whatever was there before,
// and it moves with its cell when the screen scrolls.
TEST(TextScreen, EachCellKeepsTheKindItWasWrittenWith) {
    TextScreen screen;
    EXPECT_EQ(screen.kind_at(1, 1), CellKind::blank);
    screen.set_kind(CellKind::title);
    screen.print("BBS 2000");
    screen.set_kind(CellKind::figure);
    // Column 5 holds the '2' of "2000". Overwriting it turns that one cell into a figure, while
    // its neighbours keep the title kind although the pen has changed.
    screen.move(5, 1);
    screen.put_char('7');
    screen.print("\n");  // a newline writes no cell
    EXPECT_EQ(cells(screen, 1, 1, 8), "BBS 7000");
    const CellKind first_row[] = {CellKind::title, CellKind::title, CellKind::title, CellKind::title, CellKind::figure,
                                  CellKind::title, CellKind::title, CellKind::title, CellKind::blank};
    for (int x = 1; x <= 9; ++x) {
        EXPECT_EQ(screen.kind_at(x, 1), first_row[x - 1]) << "column " << x;
    }
    // The cursor is on row 2 now, but moving there must not give the cell the pen's kind.
    EXPECT_EQ(screen.kind_at(1, 2), CellKind::blank);

    screen.move(80, 25);
    screen.set_kind(CellKind::bar_high);
    screen.put_char('#');  // column 80 of row 25: the screen scrolls at once
    EXPECT_EQ(screen.kind_at(80, 24), CellKind::bar_high);
    // The row that scrolls in starts out blank even though the pen still holds bar_high.
    EXPECT_EQ(screen.kind_at(80, 25), CellKind::blank);
    EXPECT_EQ(screen.kind_at(5, 1), CellKind::blank);  // the first row scrolled off

    for (const auto& [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}}) {
        EXPECT_EQ(screen.kind_at(x, y), CellKind::blank) << x << "," << y;
    }
    screen.clear();
    EXPECT_EQ(screen.kind_at(80, 24), CellKind::blank);
    screen.print("x");  // clear() keeps the pen
    EXPECT_EQ(screen.kind_at(1, 1), CellKind::bar_high);
}

}  // namespace
}  // namespace tambrix
