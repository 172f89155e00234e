#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "history/history.h"
#include "scan/date_range.h"
#include "scan/days.h"
#include "scan/tallies.h"
#include "scan/window.h"

namespace tambrix {

// Every tally of the log as one JSON object on one line, with a final newline: the period
// as the pages print it, then the counts, each exact, and the callers of each day in `days`.
std::string tallies_json(const ExactTallies& tallies, const DateRange& dates, std::span<const DayTally> days);
// A filtered run's: the period also holds the window and the number of records left out
// for their date.
std::string tallies_json(const ExactTallies& tallies, const DateRange& dates, std::span<const DayTally> days,
                         const DateWindow& window, std::uint64_t undated);

// The same object with what `history` holds added as its last member, "history".
std::string with_history(const std::string& json, const HistoryTotals& history);

}  // namespace tambrix
