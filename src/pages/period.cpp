#include <algorithm>
#include <cstdio>
#include <string_view>

#include "pages/pages.h"
#include "scan/window.h"

namespace tambrix {

std::string period_text(const DateRange& dates) {
    // Dates read past the start are taken as the log spells them, so a value may have
    // three digits or a sign; the buffer holds six of the widest.
    char text[80];
    const int length = std::snprintf(text, sizeof text, "%2d/%2d/%2d to %2d/%2d/%2d", dates.bmonth, dates.bday,
                                     dates.byear, dates.emonth, dates.eday, dates.eyear);
    return {text, static_cast<std::size_t>(length)};
}

std::string period_end_date(const DateRange& dates) {
    if (dates.eyear < 0 || dates.eyear > 99) {
        return {};
    }
    const WindowDate last{.year = full_year(dates.eyear), .month = dates.emonth, .day = dates.eday};
    if (!is_calendar_date(last)) {
        return {};
    }
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", last.year, last.month, last.day);
    return text;
}

void print_period(TextScreen& screen, const DateRange& dates) {
    const std::string text = period_text(dates);
    // No date holds a letter, so the word is found where it is.
    constexpr std::string_view between = " to ";
    const std::size_t word = std::min(text.find(between), text.size());
    const std::string_view all = text;
    screen.set_kind(CellKind::figure);
    screen.print(all.substr(0, word));
    screen.set_kind(CellKind::text);
    screen.print(all.substr(word, between.size()));
    screen.set_kind(CellKind::figure);
    screen.print(all.substr(std::min(all.size(), word + between.size())));
    screen.set_kind(CellKind::text);
}

}  // namespace tambrix
