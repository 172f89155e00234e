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

// A count right-aligned in `width` columns (the blanks before it included); the words
// after it are text.
void print_figure(TextScreen& screen, int width, const std::string& count) {
    screen.set_kind(CellKind::figure);
    screen.printf("%*s", width, count.c_str());
    screen.set_kind(CellKind::text);
}

// The box line after a row's words, and what the next row starts with.
void print_right_edge(TextScreen& screen) {
    screen.set_kind(CellKind::frame);
    screen.print(right_edge);
}

}  // namespace

void draw_general_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header) {
    screen.set_kind(CellKind::title);
    screen.move(40 - header.hcount / 2, 3);
    screen.print(header.header);
    screen.print("\n");
    screen.print("                               General Statistics\n");
    screen.set_kind(CellKind::frame);
    screen.print(top_border);
    screen.print(empty_row);
    screen.print(left_edge);
    print_figure(screen, 9, wide_field(tallies.ansicount));
    screen.print(" Users used ANSI Color       ");
    print_right_edge(screen);
    screen.print(left_edge);
    // More ANSI lines than callers (a caller who turned ANSI on twice) leave no one in MONO
    // mode, not fewer than no one.
    print_figure(screen, 9, wide_field(std::max(tallies.totalCallers - tallies.ansicount, 0)));
    screen.print(" Users used MONO mode        ");
    print_right_edge(screen);
    screen.print(empty_row);
    for (int node = 1; node <= 6; ++node) {
        const int calls = tallies.nodetally[static_cast<std::size_t>(node)];
        if (node > 1 && calls == 0) {
            continue;
        }
        screen.print(left_edge);
        print_figure(screen, 9, wide_field(calls));
        screen.printf(" Users logged onto Node #%d   ", node);
        print_right_edge(screen);
    }
    screen.print(empty_row);
    screen.print(left_edge);
    // One blank before the five columns here: seven or eight digits also take the two
    // blanks after the text, and nine or more are shortened into the six columns.
    const std::string callers = count_text(tallies.totalCallers, 8);
    if (callers.size() <= 6) {
        print_figure(screen, 6, callers);
        screen.print(" Callers logged onto the board  ");
    } else {
        print_figure(screen, 0, callers);
        screen.printf(" Callers logged onto the board%*s", static_cast<int>(8 - callers.size()), "");
    }
    print_right_edge(screen);
    screen.print(left_edge);
    screen.set_kind(CellKind::text);
    screen.print("      from ");
    print_period(screen, dates);
    screen.print("       ");
    print_right_edge(screen);
    screen.print(bottom_border);
}

}  // namespace tambrix
