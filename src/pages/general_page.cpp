#include <algorithm>

#include "pages/pages.h"

namespace tambrix {

namespace {

constexpr char top_border[] =
    "                    \xD6\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7\n";
constexpr char bottom_border[] =
    "                    \xD3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBD\n\n";
constexpr char empty_row[] = "                    \xBA                                      \xBA\n";
// Left edge and right edge around each inner text.
constexpr char left_edge[] = "                    \xBA";
constexpr char right_edge[] = "\xBA\n";

}  // namespace

void draw_general_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header) {
    screen.move(40 - header.hcount / 2, 3);
    screen.print(header.header);
    screen.print("\n");
    screen.print("                               General Statistics\n");
    screen.print(top_border);
    screen.print(empty_row);
    screen.print(left_edge);
    screen.printf("    %5d Users used ANSI Color       ", tallies.ansicount);
    screen.print(right_edge);
    screen.print(left_edge);
    // More ANSI lines than callers (a caller who turned ANSI on twice) leave no one in MONO
    // mode, not fewer than no one.
    screen.printf("    %5d Users used MONO mode        ", std::max(tallies.totalCallers - tallies.ansicount, 0));
    screen.print(right_edge);
    screen.print(empty_row);
    for (int node = 1; node <= 6; ++node) {
        const int calls = tallies.nodetally[static_cast<std::size_t>(node)];
        if (node > 1 && calls == 0) {
            continue;
        }
        screen.print(left_edge);
        screen.printf("    %5d Users logged onto Node #%d   ", calls, node);
        screen.print(right_edge);
    }
    screen.print(empty_row);
    screen.print(left_edge);
    screen.printf(" %5d Callers logged onto the board  ", tallies.totalCallers);
    screen.print(right_edge);
    screen.print(left_edge);
    screen.print("      from ");
    screen.print(period_text(dates));
    screen.print("       ");
    screen.print(right_edge);
    screen.print(bottom_border);
}

}  // namespace tambrix
