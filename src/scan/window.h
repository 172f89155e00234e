#pragma once

#include <cstdint>
#include <optional>

namespace tambrix {

// A day as the window compares it, with a four-digit year.
struct WindowDate {
    int year = 1980;
    int month = 1;
    int day = 1;

    friend constexpr bool operator==(const WindowDate&, const WindowDate&) = default;
};

// The two-digit years of the log and of the command line: 80 to 99 are 1980 to 1999, 00 to
// 79 are 2000 to 2079. A board's clock that never knew the century is read so up to 2079.
constexpr int full_year(int two_digits) {
    return two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits;
}

// Whether the day is one of the calendar's (the Gregorian, leap years included).
constexpr bool is_calendar_date(const WindowDate& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1) {
        return false;
    }
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    return date.day <= (date.month == 2 && leap ? 29 : days[date.month - 1]);
}

// One number per day that orders as the days do, for a compare of two in one step.
constexpr std::uint32_t day_key(const WindowDate& date) {
    return static_cast<std::uint32_t>(date.year) << 9U | static_cast<std::uint32_t>(date.month) << 5U |
           static_cast<std::uint32_t>(date.day);
}

constexpr WindowDate date_of_key(std::uint32_t key) {
    return {static_cast<int>(key >> 9U), static_cast<int>((key >> 5U) & 15U), static_cast<int>(key & 31U)};
}

// --since and --until, each inclusive and each optional.
struct DateWindow {
    std::optional<WindowDate> since;
    std::optional<WindowDate> until;

    // A run without either counts every line, as it always has.
    [[nodiscard]] constexpr bool given() const { return since.has_value() || until.has_value(); }
    // The days inside as keys: [first, last], with no bound where none is given.
    [[nodiscard]] constexpr std::uint32_t first_key() const { return since ? day_key(*since) : 0; }
    [[nodiscard]] constexpr std::uint32_t last_key() const { return until ? day_key(*until) : UINT32_MAX; }
};

// What a filtered pass finds besides the counts.
struct WindowFindings {
    std::uint64_t undated = 0;  // records left out because their date cannot be read
    // The dates of the first and the last record inside the window: the period of the pages.
    std::optional<WindowDate> first_inside;
    std::optional<WindowDate> last_inside;
    // The same of every record with a date, for a window with no record inside.
    std::optional<WindowDate> first_dated;
    std::optional<WindowDate> last_dated;

    friend bool operator==(const WindowFindings&, const WindowFindings&) = default;
};

}  // namespace tambrix
