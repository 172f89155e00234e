#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "log/callers_log.h"
#include "scan/scans.h"
#include "scan/tallies.h"
#include "scan/window.h"

namespace tambrix {

// One calendar day of the log: every tally of the records whose connection line has that
// date, read as --since and --until read it (record_date).
struct DayTally {
    WindowDate date;
    ExactTallies tallies;
};

// The log's tallies day by day, the one per-day form that the JSON's days, the web page's
// trend and the history share. Each date once, in date order. What no day holds is in
// `undated`: the records whose date cannot be read, a record header with no connection line
// after it, and the activity lines before the first record. So the days and `undated`
// together hold what a pass without a window counts, and the days inside a window what a
// pass with that window counts.
struct DayTallies {
    std::vector<DayTally> days;
    ExactTallies undated;

    // The tallies of `date`, made empty in their place when the date is new. Nearly every
    // date asked for is the last one or a new last one, which costs no search.
    ExactTallies& day(const WindowDate& date);
    // The days inside `window`, in order; with no bound given, every day.
    [[nodiscard]] std::span<const DayTally> within(const DateWindow& window) const;
    // The sum of the days inside `window`, as a pass with that window counts them; with no
    // bound given, of every day (not `undated`).
    [[nodiscard]] ExactTallies in(const DateWindow& window) const;
    // Another day-by-day count added in, day by day.
    void merge(const DayTallies& other);
};

// Adds every count of `more` to `sum`.
void add(ExactTallies& sum, const ExactTallies& more);

// The rule book's counter interface (rules.h) over the tallies of one day at a time.
struct DayCounts {
    ExactTallies* into;

    void caller() { ++into->totalCallers; }
    void hour(std::size_t h) { ++into->timetally[h]; }
    void node(std::size_t n) { ++into->nodetally[n]; }
    void rate(std::size_t r) { ++into->baudtally[r]; }
    void ansi() { ++into->ansicount; }
    void bulletin(std::size_t b) { ++into->bull[b]; }
    void door(std::size_t d) { ++into->doortally[d]; }
};

// A pass over the log through the rule book that counts each record into its day. It costs
// a pass of its own, so only the runs that show days make it.
ScanResult count_days(CallersLog& log, DayTallies& days);

}  // namespace tambrix
