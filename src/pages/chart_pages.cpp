#include "pages/bar_chart.h"
#include "pages/count_text.h"
#include "pages/pages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "screen/capture.h"

namespace tambrix {

namespace {

void print_header(TextScreen& screen, PageHeader header) {
    screen.set_kind(CellKind::title);
    screen.move(40 - header.hcount / 2, 3);
    screen.print(header.header);
}

void print_date_line(TextScreen& screen, int x, const DateRange& dates) {
    screen.move(x, 5);
    screen.set_kind(CellKind::text);
    screen.print("From ");
    print_period(screen, dates);
}

// A count among words, which are text before and after it.
void print_count(TextScreen& screen, std::string_view count) {
    screen.set_kind(CellKind::figure);
    screen.print(count);
    screen.set_kind(CellKind::text);
}

// One entry of the time page's rate line: `[count] @ rate baud`.
void print_rate(TextScreen& screen, std::string_view count, std::string_view rate) {
    screen.set_kind(CellKind::text);
    screen.print("[");
    print_count(screen, count);
    screen.print(rate);
}

void print_caption(TextScreen& screen, int x, int y, const char* caption, CellKind kind) {
    screen.set_kind(kind);
    screen.move(x, y);
    screen.print(caption);
    screen.print("\n");
}

// The calls at 300, 1200, 2400 and 9600 baud, as one line that stays within the bulletin's
// columns: the blanks between the entries give way first, down to one; where that is not
// enough the longest counts are shortened, a character at a time, and the blanks widen
// again as far as the line allows.
void print_rate_line(TextScreen& screen, const std::array<int, 6>& baud) {
    constexpr std::array<std::string_view, 4> rates = {"] @ 300 baud", "] @ 1200 baud", "] @ 2400 baud",
                                                       "] @ 9600 baud"};
    std::array<std::string, 4> counts;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = std::to_string(baud[i]);
    }
    const auto length = [&](int gap) {
        int total = 2 + 3 * gap;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            total += 1 + static_cast<int>(counts[i].size() + rates[i].size());
        }
        return total;
    };
    int gap = 3;
    while (true) {
        gap = 3;
        while (gap > 1 && length(gap) > capture_columns) {
            --gap;
        }
        if (length(gap) <= capture_columns) {
            break;
        }
        std::size_t longest = 0;
        for (const std::string& count : counts) {
            longest = std::max(longest, count.size());
        }
        bool shortened = false;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i].size() == longest) {
                std::string shorter = count_text(baud[i], static_cast<int>(longest) - 1);
                shortened = shortened || shorter.size() < longest;
                counts[i] = std::move(shorter);
            }
        }
        if (!shortened) {
            break;
        }
    }
    screen.set_kind(CellKind::text);
    screen.print("  ");
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) {
            screen.print(std::string(static_cast<std::size_t>(gap), ' '));
        }
        print_rate(screen, counts[i], rates[i]);
    }
}

}  // namespace

void draw_time_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header) {
    print_header(screen, header);
    screen.move(21, 4);
    screen.set_kind(CellKind::text);
    screen.print("This represents a total of ");
    print_count(screen, std::to_string(tallies.totalCallers));
    screen.print(" callers");
    print_date_line(screen, 27, dates);
    print_caption(screen, 2, 3, "# of callers", CellKind::label);
    print_caption(screen, 1, 20, "Time", CellKind::label);
    const auto& baud = tallies.baudtally;
    screen.move(1, 22);
    print_rate_line(screen, baud);
    // Its newline takes the cursor to row 23, where the 19200 count goes.
    screen.print("\n");
    if (baud[4] != 0) {
        screen.print("  ");
        print_rate(screen, std::to_string(baud[4]), "] @ 19200 baud");
    }
    if (baud[5] != 0) {
        screen.move(62, 23);
        print_rate(screen, std::to_string(baud[5]), "] @ 38400 baud");
    }

    screen.set_kind(CellKind::label);
    screen.move(10, 20);
    int biggest = 0;
    for (int i = 0; i < 24; ++i) {
        screen.printf("%d ", i);
        biggest = std::max(biggest, tallies.timetally[static_cast<std::size_t>(i)]);
    }
    bar_chart_to_screen(screen, tallies.timetally, 24, biggest, 1);
}

void draw_bulletin_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header) {
    print_header(screen, header);
    print_caption(screen, 27, 4, "Frequency of bulletin usage", CellKind::title);
    print_date_line(screen, 28, dates);
    print_caption(screen, 5, 3, "# read", CellKind::label);
    print_caption(screen, 1, 20, "Bulletin", CellKind::label);

    // The chart's own copy, moved into chart order: bar k shows bulletin k + 1.
    auto bull = tallies.bull;
    // The shift reads entry `bars`, which must lie inside the table.
    const int bars = std::clamp(tallies.biggestbull, 0, static_cast<int>(bull.size()) - 1);
    int biggest = 0;
    screen.set_kind(CellKind::label);
    screen.move(10, 20);
    // Bar k shows bulletin k + 1; each label starts in its bar's column.
    for (int k = 0; k < bars; ++k) {
        bull[static_cast<std::size_t>(k)] = bull[static_cast<std::size_t>(k) + 1];
        biggest = std::max(biggest, bull[static_cast<std::size_t>(k)]);
        if (bars > 17) {
            screen.printf("%d ", k + 1);
        } else {
            screen.printf("%d  ", k + 1);
        }
    }
    bar_chart_to_screen(screen, bull, bars, biggest, 1);
}

void draw_door_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header) {
    print_header(screen, header);
    print_caption(screen, 29, 4, "Frequency of door usage", CellKind::title);
    print_date_line(screen, 28, dates);
    print_caption(screen, 2, 3, "# of callers", CellKind::label);
    print_caption(screen, 1, 20, "Door", CellKind::label);

    // The chart's own copy, moved into chart order below.
    auto doortally = tallies.doortally;
    constexpr int g = 'G' - 'A';
    constexpr int q = 'Q' - 'A';
    screen.set_kind(CellKind::label);
    screen.move(10, 20);
    int counter = 0;
    int biggest = 0;
    int lastdoorflag = 0;
    for (int letter = 0; letter < 26; ++letter) {
        if (letter == g || letter == q) {
            continue;
        }
        const int runs = doortally[static_cast<std::size_t>(letter)];
        lastdoorflag = runs == 0 ? lastdoorflag + 1 : 0;
        biggest = std::max(biggest, runs);
        ++counter;
    }
    counter -= lastdoorflag;

    const int fix = counter < 6 ? 0 : (counter < 16 ? 1 : 2);
    for (int letter = 0; letter < counter + fix; ++letter) {
        if (letter == g || letter == q) {
            continue;
        }
        if (counter > 17) {
            screen.printf("%-2c", 'A' + letter);
        } else {
            screen.printf("%-3c", 'A' + letter);
        }
    }
    // The slots move down over G and Q, so that entry k holds door slot k + 1.
    int slot = 0;
    for (int letter = 0; letter < 26; ++letter) {
        if (letter != g && letter != q) {
            doortally[static_cast<std::size_t>(slot++)] = doortally[static_cast<std::size_t>(letter)];
        }
    }
    bar_chart_to_screen(screen, doortally, counter, biggest, 0);
}

}  // namespace tambrix
