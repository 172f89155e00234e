#include <cstdio>

#include "pages/pages.h"

namespace tambrix {

std::string period_text(const DateRange& dates) {
    // Dates read past the start are taken as the log spells them, so a value may have
    // three digits or a sign; the buffer holds six of the widest.
    char text[80];
    const int length = std::snprintf(text, sizeof text, "%2d/%2d/%2d to %2d/%2d/%2d", dates.bmonth, dates.bday,
                                     dates.byear, dates.emonth, dates.eday, dates.eyear);
    return {text, static_cast<std::size_t>(length)};
}

}  // namespace tambrix
