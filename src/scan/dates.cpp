#include "scan/dates.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tambrix {

namespace {

constexpr std::int64_t end_window = 2000;

bool is_record_header_any_case(const Line& line) {
    constexpr char upper[] = "CALLER #";
    for (int i = 0; i < 8; ++i) {
        char c = line.at(i);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

int two_digit_value(const Line& line, int p) {
    return 10 * (line.at(p) - '0') + (line.at(p + 1) - '0');
}

bool read_date(const Line& line, int& month, int& day, int& year) {
    const auto dash = line.text().find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    const int d = static_cast<int>(dash);
    if (d < 2 || d + 5 >= line.length) {
        return false;
    }
    month = two_digit_value(line, d - 2);
    day = two_digit_value(line, d + 1);
    year = two_digit_value(line, d + 4);
    return true;
}

void get_start_date(CallersLog& log, DateRange& dates) {
    dates.bmonth = 1;
    dates.bday = 1;
    dates.byear = 80;
    log.rewind();
    Line line;
    bool found = false;
    while (log.read_line(line)) {
        if (line.starts_with("CALLER")) {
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
        const std::int64_t start = std::max<std::int64_t>(end - window, 0);
        log.seek(start);
        // The connection line of the last record header line that has a line after it.
        std::optional<std::int64_t> connection;
        std::int64_t after_header = -1;
        Line line;
        while (log.read_line(line)) {
            if (after_header >= 0) {
                connection = after_header;
            }
            after_header = is_record_header_any_case(line) ? log.tell() : -1;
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
            return;
        }
        if (start == 0) {
            return;
        }
    }
}

}  // namespace tambrix
