/*
 * Draws the boxed title and the list of options by printing fixed strings in order to a
 * TextScreen. The box is made of raw single-byte characters, and its rows share one shape: 16
 * spaces, a border, 38 columns, a border. Neither function clears the screen or places the cursor,
 * so both depend on where it stands when they are called.
 */
#include "driver/banner.h"

#include "build_config.h"

namespace tambrix {

namespace {

constexpr char top[] =
    "                \xD6\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7\n";
// The extra line ends count in the layout: 2 blank rows, 10 of box and 2 more blank ones make 14,
// which puts the usage text on row 15.
constexpr char bottom[] =
    "                \xD3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBD\n\n\n";
constexpr char empty[] = "                \xBA                                      \xBA\n";

// The telephone row has 12 spaces on either side of the number, and 12 + 14 + 12 = 38 keeps its
// right border in line.
static_assert(sizeof build::phone_number - 1 == 14, "the banner holds a 14-character telephone number");

}  // namespace

void show_banner(TextScreen& screen) {
    screen.print("\n\n");
    screen.print(top);
    screen.print("                \xBA   KZ Callers Statistics Displayer    \xBA\n");
    screen.print("                \xBA             Version 1.02             \xBA\n");
    screen.print("                \xBA                 From                 \xBA\n");
    screen.print(empty);
    screen.print("                \xBA         The Glimmerdowns BBS         \xBA\n");
    screen.print(empty);
    screen.print("                \xBA            ");
    screen.print(build::phone_number);
    screen.print("            \xBA\n");
    screen.print(empty);
    screen.print(bottom);
}

void show_usage(TextScreen& screen) {
    screen.print("Usage : TAMBRIX <options>     where options are\n");
    screen.print("     /G - Create general status\n");
    screen.print("     /B - Create bulletin usage bar chart\n");
    screen.print("     /D - Create door usage bar chart\n");
    screen.print("     /T - Create time usage bar chart\n");
    screen.print("     /P - Add customize header line\n");
    screen.print("\n\n");
    screen.print("Example: TAMBRIX /g /b /d /t /p The Glimmerdowns BBS\n");
    screen.print("Creates 4 bulletins ... GENERAL.BUL, BULLET.BUL, DOOR.BUL, and TIME.BUL\n");
    screen.print("with a header of 'The Glimmerdowns BBS'.\n");
}

}  // namespace tambrix
