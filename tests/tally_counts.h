#pragma once

// A run's tallies as one list of numbers, in the order of Tallies (callers, ANSI lines, hours,
// nodes, bulletins, rates, doors), so that what a run's JSON says and what the rule book
// counts are set side by side in one comparison, by the tests and the fuzz targets alike.

#include <cstdint>
#include <string>
#include <vector>

#include "scan/tallies.h"

namespace tambrix::test {

std::vector<std::uint64_t> tally_counts(const Tallies& tallies);
// The same numbers read from a run's JSON text.
std::vector<std::uint64_t> json_counts(const std::string& json);

}  // namespace tambrix::test
