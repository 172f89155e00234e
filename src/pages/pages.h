#pragma once

#include <string>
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

// The period as every page prints it, "mm/dd/yy to mm/dd/yy", each value in a field of two.
std::string period_text(const DateRange& dates);
// The same at the cursor, the dates as figures and the word between them as text; the
// text kind is left set.
void print_period(TextScreen& screen, const DateRange& dates);
// The period's last day as CCYYMMDD, its two-digit year read as the options read one; empty
// where that is no day of the calendar (a date the log spells oddly).
std::string period_end_date(const DateRange& dates);

// Each draws its whole page on a cleared screen from its inputs alone, which it leaves as
// they were: the bulletin and door pages put copies of their tables into chart order.
void draw_general_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header);
void draw_time_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header);
void draw_bulletin_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header);
void draw_door_page(TextScreen& screen, const Tallies& tallies, const DateRange& dates, PageHeader header);

}  // namespace tambrix
