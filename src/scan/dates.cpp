/*
 * Finds the dates a log spans, and the period shown for a filtered run. The start date comes from
 * a forward read from the top; the end date from a stretch at the text's end that grows backwards
 * until it holds a record. The end date starts out as a copy of the start date, which stands when
 * no later date can be read.
 */
#include "scan/dates.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tambrix {

namespace {

constexpr std::int64_t end_window = 2000;

}  // namespace

void get_start_date(CallersLog& log, DateRange& dates) {
    // Set before reading, so the early return below leaves 1/1/80.
    dates.bmonth = 1;
    dates.bday = 1;
    dates.byear = 80;
    log.rewind();
    Line line;
    bool found = false;
    while (log.read_line(line)) {
        if (is_start_date_header(line)) {
            found = true;
            break;
        }
    }
    int month = 0;
    int day = 0;
    int year = 0;
    if (!found || !log.read_line(line) || !read_date(line, month, day, year)) {
        return;
    }
    // Each part is corrected alone: 13-05-94 gives month 1, day 5, year 94.
    dates.bmonth = month >= 1 && month <= 12 ? month : 1;
    dates.bday = day >= 1 && day <= 31 ? day : 1;
    dates.byear = year >= 90 && year <= 99 ? year : 80;
}

void get_end_date(CallersLog& log, DateRange& dates) {
    dates.emonth = dates.bmonth;
    dates.eday = dates.bday;
    dates.eyear = dates.byear;
    const std::int64_t end = log.text_end();
    for (std::int64_t window = end_window;; window *= 2) {
        // Windows reach back 2000, 4000, 8000 and so on; the clamp to 0 marks the last round.
        const std::int64_t start = std::max<std::int64_t>(end - window, 0);
        log.seek(start);
        // The connection line of the last record header line that has a line after it.
        std::optional<std::int64_t> connection;
        std::int64_t after_header = -1;
        Line line;
        while (log.read_line(line)) {
            // A header counts only once another line has been read after it, so a header ending
            // the text leaves the previous record's connection line in place.
            if (after_header >= 0) {
                connection = after_header;
            }
            after_header = is_end_date_header(line) ? log.tell() : -1;
        }
        if (log.failed()) {
            return;
        }
        if (connection) {
            log.seek(*connection);
            int month = 0;
            int day = 0;
            int year = 0;
            if (log.read_line(line) && read_date(line, month, day, year)) {
                dates.emonth = month;
                dates.eday = day;
                dates.eyear = year;
            }
            // Returns even when the date was unreadable; earlier records are not tried.
            return;
        }
        if (start == 0) {
            return;
        }
    }
}

DateRange window_period(const DateWindow& window, const WindowFindings& findings, const DateRange& log_period) {
    std::optional<WindowDate> from = findings.first_inside;
    std::optional<WindowDate> to = findings.last_inside;
    if (!from) {
        // A missing bound is the given one, never a record's date outside: the period of a
        // window after the log's last record would run backwards from its start.
        from = window.since ? window.since : window.until;
        to = window.until ? window.until : window.since;
    }
    // With no record inside and no bound given, the log's own period stands.
    DateRange period = log_period;
    if (from) {
        period.bmonth = from->month;
        period.bday = from->day;
        period.byear = from->year % 100;
    }
    if (to) {
        period.emonth = to->month;
        period.eday = to->day;
        period.eyear = to->year % 100;
    }
    return period;
}

}  // namespace tambrix
