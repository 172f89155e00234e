#pragma once

#include <array>
#include <cstdint>

namespace tambrix {

// The rate codes of the connection line, in the order of `baudtally`.
inline constexpr std::array<int, 6> rate_codes = {30, 12, 24, 96, 19, 38};
inline constexpr std::array<int, 6> rates = {300, 1200, 2400, 9600, 19200, 38400};

// Everything the passes over the log count. Counters are 32-bit and never wrap: they stop
// at the largest value they can hold.
struct Tallies {
    int totalCallers = 0;
    std::array<int, 24> timetally{};
    std::array<int, 8> nodetally{};
    std::array<int, 6> baudtally{};
    int ansicount = 0;
    std::array<int, 24> bull{};
    int biggestbull = 0;
    std::array<int, 26> doortally{};
};

// The same counts as the pass makes them, before they join the tallies: 64-bit, so exact
// where a tally stops at its limit. Every section is counted, asked for or not.
struct ExactTallies {
    std::uint64_t totalCallers = 0;
    std::array<std::uint64_t, 24> timetally{};
    std::array<std::uint64_t, 8> nodetally{};
    std::array<std::uint64_t, 6> baudtally{};
    std::uint64_t ansicount = 0;
    std::array<std::uint64_t, 24> bull{};
    std::array<std::uint64_t, 26> doortally{};
};

}  // namespace tambrix
