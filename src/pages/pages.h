#pragma once

#include <string_view>

#include "scan/date_range.h"
#include "scan/tallies.h"
#include "screen/text_screen.h"

namespace tambrix {

// The header line that heads every page, and hcount, its length minus one.
struct PageHeader {
    std::string_view header;
    int hcount = 0;
};

// Capture bands of the pages.
inline constexpr int general_top = 3;
inline constexpr int general_bottom = 20;
inline constexpr int chart_top = 3;
inline constexpr int chart_bottom = 22;

// Each draws its whole page on a cleared screen.
void draw_general_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header);
void draw_time_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header);
// The bulletin and door pages move their tallies into chart order in place, as the charts
// need them; nothing reads those tables afterwards.
void draw_bulletin_page(TextScreen& screen, Tallies& tallies, const DateRange& dates, PageHeader header);
void draw_door_page(TextScreen& screen, Tallies& tallies, const DateRange& dates, PageHeader header);

}  // namespace tambrix
