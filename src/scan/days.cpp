#include "scan/days.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "scan/rules.h"

namespace tambrix {

namespace {

template <std::size_t N>
void add_counts(std::array<std::uint64_t, N>& sum, const std::array<std::uint64_t, N>& more) {
    for (std::size_t i = 0; i < N; ++i) {
        sum[i] += more[i];
    }
}

bool earlier(const DayTally& day, std::uint32_t key) {
    return day_key(day.date) < key;
}

}  // namespace

void add(ExactTallies& sum, const ExactTallies& more) {
    sum.totalCallers += more.totalCallers;
    add_counts(sum.timetally, more.timetally);
    add_counts(sum.nodetally, more.nodetally);
    add_counts(sum.baudtally, more.baudtally);
    sum.ansicount += more.ansicount;
    add_counts(sum.bull, more.bull);
    add_counts(sum.doortally, more.doortally);
}

ExactTallies& DayTallies::day(const WindowDate& date) {
    const std::uint32_t key = day_key(date);
    if (days.empty() || day_key(days.back().date) < key) {
        return days.emplace_back(DayTally{date, {}}).tallies;
    }
    if (day_key(days.back().date) == key) {
        return days.back().tallies;
    }
    // A board whose clock was put back writes an earlier date after a later one.
    const auto place = std::lower_bound(days.begin(), days.end(), key, earlier);
    if (day_key(place->date) == key) {
        return place->tallies;
    }
    return days.insert(place, DayTally{date, {}})->tallies;
}

std::span<const DayTally> DayTallies::within(const DateWindow& window) const {
    const auto first = std::lower_bound(days.begin(), days.end(), window.first_key(), earlier);
    const auto last = std::upper_bound(first, days.end(), window.last_key(),
                                       [](std::uint32_t key, const DayTally& day) { return key < day_key(day.date); });
    return {first, last};
}

ExactTallies DayTallies::in(const DateWindow& window) const {
    ExactTallies sum;
    for (const DayTally& day : within(window)) {
        add(sum, day.tallies);
    }
    return sum;
}

void DayTallies::merge(const DayTallies& other) {
    for (const DayTally& day : other.days) {
        add(this->day(day.date), day.tallies);
    }
    add(undated, other.undated);
}

// The rules of a pass with a window, with a day for a window: a record's caller, its
// connection line and its other lines count in the day of its connection line's date. The
// caller of a header line is held until that line says which day is its.
ScanResult count_days(CallersLog& log, DayTallies& days) {
    log.rewind();
    Records records;
    DayCounts counts{&days.undated};
    Line line;
    while (log.read_line(line)) {
        switch (records.take(line)) {
            case Records::Role::header:
                counts.into = &days.undated;
                break;
            case Records::Role::connection: {
                const std::optional<WindowDate> date = record_date(line);
                counts.into = date ? &days.day(*date) : &days.undated;
                counts.caller();
                count_connection(line, counts);
                break;
            }
            case Records::Role::other:
                break;
        }
        count_activity(line, counts);
    }
    if (log.failed()) {
        return ScanResult::read_error;
    }
    if (records.expects_connection()) {
        // A caller the pass without a window counts, at a header line with no date after it.
        ++days.undated.totalCallers;
        return ScanResult::ends_inside_record;
    }
    return ScanResult::ok;
}

}  // namespace tambrix
