#pragma once

#include <array>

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

}  // namespace tambrix
