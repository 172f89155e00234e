#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "scan/tallies.h"

namespace tambrix {

// What the lines of one call add, as the rule book counts them: one byte per count, naming
// the tally it goes to. A call adds a handful of counts, so a list of them is far smaller
// than a table, and it is what the history keeps of a call that may still grow, so that a
// fuller form of it can take back exactly what the shorter one added.
struct CallTallies {
    // The places, in the order of ExactTallies.
    static constexpr std::uint8_t header_line = 0;
    static constexpr std::uint8_t first_hour = header_line + 1;
    static constexpr std::uint8_t first_node = first_hour + 24;
    static constexpr std::uint8_t first_rate = first_node + 8;
    static constexpr std::uint8_t ansi_line = first_rate + 6;
    static constexpr std::uint8_t first_bulletin = ansi_line + 1;
    static constexpr std::uint8_t first_door = first_bulletin + 24;
    static constexpr std::size_t places = first_door + 26;

    std::string counts;  // one place per count, in the order counted

    // The counter interface of the rule book (scan/rules.h).
    void caller() { counts += static_cast<char>(header_line); }
    void hour(std::size_t h) { add(first_hour, h, 24); }
    void node(std::size_t n) { add(first_node, n, 8); }
    void rate(std::size_t r) { add(first_rate, r, 6); }
    void ansi() { counts += static_cast<char>(ansi_line); }
    void bulletin(std::size_t b) { add(first_bulletin, b, 24); }
    void door(std::size_t d) { add(first_door, d, 26); }

private:
    void add(std::uint8_t first, std::size_t value, std::size_t size) {
        assert(value < size);
        (void)size;
        counts += static_cast<char>(first + value);
    }
};

// The count of `tallies` at a place of CallTallies.
std::uint64_t& count_at(ExactTallies& tallies, std::size_t place);

// Adds what `call` counted to `into`; with `take_back`, takes it away again. Counts wrap
// modulo 2^64 in between, so that what a run adds and takes back sums up right in any order.
void add(ExactTallies& into, const CallTallies& call, bool take_back = false);

}  // namespace tambrix
