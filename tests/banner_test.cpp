/*
 * Checks the banner box and the usage text cell by cell on a TextScreen. The helpers build the
 * expected rows at the full 80 columns, and the tests compare them with what show_banner and
 * show_usage leave behind, cursor included. Usage is tested both after the banner, where it runs
 * off the bottom and scrolls, and alone from a higher row, where it does not.
 */
#include "driver/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "harness.h"

namespace tambrix {
namespace {

using test::cells;
using test::row_of;

const std::string blank(80, ' ');
const std::string indent(16, ' ');

// A box row: 16 spaces, the 40 columns of box, blanks to column 80.
std::string box_row(std::string_view box) {
    std::string row = indent + std::string(box);
    row.resize(80, ' ');
    return row;
}

// The text inside must be 38 characters wide, or the right border misses column 56 (16 + 1 + 38 +
// 1).
std::string middle(std::string_view inside) {
    return box_row("\xBA" + std::string(inside) + "\xBA");
}

// The box rows as stated, top border first.
std::vector<std::string> box_rows() {
    const std::string rule(38, '\xC4');
    return {
        box_row("\xD6" + rule + "\xB7"),
        middle("   KZ Callers Statistics Displayer    "),
        middle(std::string(13, ' ') + "Version 1.02" + std::string(13, ' ')),
        middle(std::string(17, ' ') + "From" + std::string(17, ' ')),
        middle(std::string(38, ' ')),
        middle(std::string(9, ' ') + "The Glimmerdowns BBS" + std::string(9, ' ')),
        middle(std::string(38, ' ')),
        middle(std::string(12, ' ') + build::phone_number + std::string(12, ' ')),
        middle(std::string(38, ' ')),
        box_row("\xD3" + rule + "\xBD"),
    };
}

std::vector<std::string> usage_rows() {
    std::vector<std::string> rows = {
        "Usage : TAMBRIX <options>     where options are",
        "     /G - Create general status",
        "     /B - Create bulletin usage bar chart",
        "     /D - Create door usage bar chart",
        "     /T - Create time usage bar chart",
        "     /P - Add customize header line",
        "",
        "",
        "Example: TAMBRIX /g /b /d /t /p The Glimmerdowns BBS",
        "Creates 4 bulletins ... GENERAL.BUL, BULLET.BUL, DOOR.BUL, and TIME.BUL",
        "with a header of 'The Glimmerdowns BBS'.",
    };
    // Rows are compared at full width, so the padding also proves that nothing stands to the right
    // of the text.
    for (auto& row : rows) {
        row.resize(80, ' ');
    }
    return rows;
}

TEST(Banner, BoxOnRowsThreeToTwelveOfAClearedScreen) {
    TextScreen screen;
    show_banner(screen);
    const auto box = box_rows();
    for (int y = 1; y <= 25; ++y) {
        // Row 3 is box[0] and row 12 is box[9]; the rows around them must be blank.
        const std::string want = y >= 3 && y <= 12 ? box[static_cast<std::size_t>(y - 3)] : blank;
        EXPECT_EQ(row_of(screen, y), want) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 15);
}

// States columns as plain numbers, independent of box_rows, so a mistake in the helpers cannot
// hide one in the banner. The inside starts at column 18, so the title after 3 spaces stands at 21
// and the version after 13 at 31.
TEST(Banner, GlyphsAndTextColumns) {
    TextScreen screen;
    show_banner(screen);
    EXPECT_EQ(screen.at(17, 3), 0xD6);
    EXPECT_EQ(screen.at(56, 3), 0xB7);
    EXPECT_EQ(screen.at(17, 12), 0xD3);
    EXPECT_EQ(screen.at(56, 12), 0xBD);
    for (int x = 18; x <= 55; ++x) {
        EXPECT_EQ(screen.at(x, 3), 0xC4) << "column " << x;
        EXPECT_EQ(screen.at(x, 12), 0xC4) << "column " << x;
    }
    for (int y = 4; y <= 11; ++y) {
        EXPECT_EQ(screen.at(16, y), ' ') << "row " << y;
        EXPECT_EQ(screen.at(17, y), 0xBA) << "row " << y;
        EXPECT_EQ(screen.at(56, y), 0xBA) << "row " << y;
        EXPECT_EQ(screen.at(57, y), ' ') << "row " << y;
    }
    EXPECT_EQ(cells(screen, 21, 4, 31), "KZ Callers Statistics Displayer");
    EXPECT_EQ(cells(screen, 31, 5, 12), "Version 1.02");
    EXPECT_EQ(cells(screen, 35, 6, 4), "From");
    EXPECT_EQ(cells(screen, 27, 8, 20), "The Glimmerdowns BBS");
    EXPECT_EQ(cells(screen, 30, 10, 14), build::phone_number);
    EXPECT_EQ(cells(screen, 18, 10, 12), std::string(12, ' '));
    EXPECT_EQ(cells(screen, 44, 10, 12), std::string(12, ' '));
}

// The number's row is 12 + 14 + 12 = 38 columns; a number of another length would push the right
// border out of line.
TEST(Banner, DefaultTelephoneNumberIsFourteenCharacters) {
    EXPECT_EQ(std::string_view(build::phone_number).size(), 14U);
}

// The banner leaves the cursor on row 15, so the 11 usage lines fill rows 15 to 25 and the newline
// after the last scrolls the screen once. The box thus moves from rows 3 to 12 up to 2 to 11, and
// the usage ends on 14 to 24.
TEST(Usage, ScrollsTheBannerUpOneRow) {
    TextScreen screen;
    show_banner(screen);
    show_usage(screen);
    const auto box = box_rows();
    const auto usage = usage_rows();
    for (int y = 1; y <= 25; ++y) {
        std::string want = blank;
        if (y >= 2 && y <= 11) {
            want = box[static_cast<std::size_t>(y - 2)];
        } else if (y >= 14 && y <= 24) {
            want = usage[static_cast<std::size_t>(y - 14)];
        }
        EXPECT_EQ(row_of(screen, y), want) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 25);
}

// From row 3 the 11 lines take rows 3 to 13 without scrolling, and the last newline puts the
// cursor on row 14.
TEST(Usage, StartsWhereItIsPutAndEndsEveryLineWithANewline) {
    TextScreen screen;
    screen.move(1, 3);
    show_usage(screen);
    const auto usage = usage_rows();
    for (int y = 3; y <= 13; ++y) {
        EXPECT_EQ(row_of(screen, y), usage[static_cast<std::size_t>(y - 3)]) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 1);
    EXPECT_EQ(screen.cursor_y(), 14);
}

}  // namespace
}  // namespace tambrix
