#include "pages/count_text.h"
#include "pages/pages.h"

#include <algorithm>
#include <string>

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

// A row's count with the four blanks before its five columns: a wider count takes those
// blanks, and one wider still is shortened, so that the row always ends at the box's edge.
std::string wide_field(int count) {
    return count_text(count, 9);
}

}  // namespace

void draw_general_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header) {
    screen.move(40 - header.hcount / 2, 3);
    screen.print(header.header);
    screen.print("\n");
    screen.print("                               General Statistics\n");
    screen.print(top_border);
    screen.print(empty_row);
    screen.print(left_edge);
    screen.printf("%9s Users used ANSI Color       ", wide_field(tallies.ansicount).c_str());
    screen.print(right_edge);
    screen.print(left_edge);
    // More ANSI lines than callers (a caller who turned ANSI on twice) leave no one in MONO
    // mode, not fewer than no one.
    screen.printf("%9s Users used MONO mode        ",
                  wide_field(std::max(tallies.totalCallers - tallies.ansicount, 0)).c_str());
    screen.print(right_edge);
    screen.print(empty_row);
    for (int node = 1; node <= 6; ++node) {
        const int calls = tallies.nodetally[static_cast<std::size_t>(node)];
        if (node > 1 && calls == 0) {
            continue;
        }
        screen.print(left_edge);
        screen.printf("%9s Users logged onto Node #%d   ", wide_field(calls).c_str(), node);
        screen.print(right_edge);
    }
    screen.print(empty_row);
    screen.print(left_edge);
    // One blank before the five columns here: seven or eight digits also take the two
    // blanks after the text, and nine or more are shortened into the six columns.
    const std::string callers = count_text(tallies.totalCallers, 8);
    if (callers.size() <= 6) {
        screen.printf("%6s Callers logged onto the board  ", callers.c_str());
    } else {
        screen.printf("%s Callers logged onto the board%*s", callers.c_str(), static_cast<int>(8 - callers.size()), "");
    }
    screen.print(right_edge);
    screen.print(left_edge);
    screen.print("      from ");
    screen.print(period_text(dates));
    screen.print("       ");
    screen.print(right_edge);
    screen.print(bottom_border);
}

}  // namespace tambrix
