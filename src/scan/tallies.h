#pragma once

#include <array>
#include <cstdint>

namespace tambrix {

// The rates of the connection line in baud, in the order of `baudtally`.
inline constexpr std::array<int, 6> rates = {300, 1200, 2400, 9600, 19200, 38400};

// What the pages draw: everything the passes over the log count. Counters are 32-bit and
// never wrap: they stop at the largest value they can hold.
struct Tallies {
    int totalCallers = 0;             // record header lines (totalCallers)
    std::array<int, 24> timetally{};  // calls per hour 0 to 23 (timetally)
    std::array<int, 8> nodetally{};   // calls per node digit 0 to 7 (nodetally)
    std::array<int, 6> baudtally{};   // calls per rate, in the order of `rates` (baudtally)
    int ansicount = 0;                // ANSI lines (ansicount)
    std::array<int, 24> bull{};       // reads per bulletin number 0 to 23 (bull)
    int biggestbull = 0;              // the highest bulletin number counted, 0 for none (biggestbull)
    std::array<int, 26> doortally{};  // runs per door letter A to Z (doortally)
};

// What the --json tallies (and every other exact report) give: the same counts, 64-bit, so
// exact where a tally stops at its limit. Every section is counted, asked for or not.
struct ExactTallies {
    std::uint64_t totalCallers = 0;
    std::array<std::uint64_t, 24> timetally{};
    std::array<std::uint64_t, 8> nodetally{};
    std::array<std::uint64_t, 6> baudtally{};
    std::uint64_t ansicount = 0;
    std::array<std::uint64_t, 24> bull{};
    std::array<std::uint64_t, 26> doortally{};

    friend bool operator==(const ExactTallies&, const ExactTallies&) = default;
};

// Which of the prefix-count scans a pass feeds besides the time scan.
struct ScanSet {
    bool ansi = false;
    bool bulletin = false;
    bool door = false;
};

// The one way from the exact counts to the tallies: each count is added to its tally, which
// stops at its limit; of the prefix-count sections only those in `scans`. The highest
// bulletin is the highest one with a count, or the one the tallies held.
void add_to(Tallies& tallies, const ExactTallies& exact, ScanSet scans);

}  // namespace tambrix
