#pragma once

#include "log/callers_log.h"
#include "scan/date_range.h"
#include "scan/rules.h"

namespace tambrix {

// The start date comes from the connection line of the first record, corrected into range.
void get_start_date(CallersLog& log, DateRange& dates);
// The end date comes from the connection line of the last record near the end of the
// text, taken as read. Needs the start date already in `dates`.
void get_end_date(CallersLog& log, DateRange& dates);

// The period of a filtered run: from the first record inside the window to the last, dates
// as written. With none inside, the window's own bounds, a missing one the same as the other.
DateRange window_period(const DateWindow& window, const WindowFindings& findings, const DateRange& log_period);

}  // namespace tambrix
