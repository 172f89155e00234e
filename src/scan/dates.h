#pragma once

#include "log/callers_log.h"
#include "scan/date_range.h"

namespace tambrix {

// The two-digit value at positions p and p+1, from signed 8-bit character codes and with
// no test that they are digits: the arithmetic the reports have always used.
int two_digit_value(const Line& line, int p);

// Month, day and year around the first '-' of a connection line; false when the line is
// too short to hold them.
bool read_date(const Line& line, int& month, int& day, int& year);

// The start date comes from the connection line of the first record, corrected into range.
void get_start_date(CallersLog& log, DateRange& dates);
// The end date comes from the connection line of the last record near the end of the
// text, taken as read. Needs the start date already in `dates`.
void get_end_date(CallersLog& log, DateRange& dates);

}  // namespace tambrix
