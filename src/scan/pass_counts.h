#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "scan/tallies.h"

namespace tambrix {

// The counters of one pass over the log, laid out for its fast kernel: 64-bit, so that none
// can fill up in one pass and counting needs no test. The tables of the time scan have a
// spare last place, where the kernel counts a value that has no place, so that counting
// needs no branch on the value either. The prefix-count lines share one table, laid out so
// that a line's place needs no range test: every byte a door letter can be, the bulletin
// numbers 0 to 23 and one place for any other number, and ANSI. Every kind of line is counted, asked for or not. The
// pass's lines that leave its kernel count through the rule book (scan/rules.h), which calls the functions below with a
// place the value has.
//
// The one way out is exact(); the tallies the pages draw are added from that (add_to).
struct PassCounts {
    static constexpr std::size_t first_door = 0;
    static constexpr std::size_t first_bulletin = first_door + 256;
    static constexpr std::size_t bulletin_slots = std::tuple_size_v<decltype(ExactTallies::bull)> + 1;
    static constexpr std::size_t ansi_slot = first_bulletin + bulletin_slots;

    std::uint64_t callers = 0;
    std::array<std::uint64_t, std::tuple_size_v<decltype(ExactTallies::timetally)> + 1> hours{};
    std::array<std::uint64_t, std::tuple_size_v<decltype(ExactTallies::nodetally)> + 1> nodes{};
    std::array<std::uint64_t, std::tuple_size_v<decltype(ExactTallies::baudtally)> + 1> rates{};
    std::array<std::uint64_t, ansi_slot + 1> lines{};

    // The counter interface of the rule book: each value has its place, not the spare one.
    void caller() { ++callers; }
    void hour(std::size_t h) {
        assert(h + 1 < hours.size());
        ++hours[h];
    }
    void node(std::size_t n) {
        assert(n + 1 < nodes.size());
        ++nodes[n];
    }
    void rate(std::size_t r) {
        assert(r + 1 < rates.size());
        ++rates[r];
    }
    void ansi() { ++lines[ansi_slot]; }
    void bulletin(std::size_t b) {
        assert(b + 1 < bulletin_slots);
        ++lines[first_bulletin + b];
    }
    void door(std::size_t d) {
        assert(d < 26);
        ++lines[first_door + 'A' + d];
    }

    // The counts of every section; the spare places, and the bulletin numbers and door
    // bytes that have no place there, are left out.
    [[nodiscard]] ExactTallies exact() const;
};

}  // namespace tambrix
