/*
 * Folds 64-bit counts into the running 32-bit tallies by saturating addition, so repeated calls
 * accumulate and passing the same counts twice counts them twice.
 */
#include "scan/tallies.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace tambrix {

namespace {

void add_count(int& tally, std::uint64_t count) {
    // Capping the count first keeps the cast and the 64-bit sum in range: even a count of 2^64-1
    // adds just INT_MAX.
    const std::int64_t sum = std::int64_t{tally} + static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT_MAX));
    tally = static_cast<int>(std::min<std::int64_t>(sum, INT_MAX));
}

template <std::size_t N>
void add_counts(std::array<int, N>& tallies, const std::array<std::uint64_t, N>& counts) {
    for (std::size_t i = 0; i < N; ++i) {
        add_count(tallies[i], counts[i]);
    }
}

}  // namespace

void add_to(Tallies& tallies, const ExactTallies& exact, ScanSet scans) {
    add_count(tallies.totalCallers, exact.totalCallers);
    add_counts(tallies.timetally, exact.timetally);
    add_counts(tallies.nodetally, exact.nodetally);
    add_counts(tallies.baudtally, exact.baudtally);
    if (scans.ansi) {
        add_count(tallies.ansicount, exact.ansicount);
    }
    if (scans.bulletin) {
        add_counts(tallies.bull, exact.bull);
        for (std::size_t b = 0; b < exact.bull.size(); ++b) {
            // Looks at the counts being added, not the tallies: with reads for 3 and 7, a held 5
            // becomes 7 and a held 9 stays.
            if (exact.bull[b] != 0) {
                tallies.biggestbull = std::max(tallies.biggestbull, static_cast<int>(b));
            }
        }
    }
    if (scans.door) {
        add_counts(tallies.doortally, exact.doortally);
    }
}

}  // namespace tambrix
