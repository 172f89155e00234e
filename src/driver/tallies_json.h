#pragma once

#include <string>

#include "scan/date_range.h"
#include "scan/tallies.h"

namespace tambrix {

// Every tally of the log as one JSON object on one line, with a final newline: the period
// as the pages print it, then the counts, each exact.
std::string tallies_json(const ExactTallies& tallies, const DateRange& dates);

}  // namespace tambrix
