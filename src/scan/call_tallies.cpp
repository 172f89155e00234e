/*
 * Maps a one-byte place from a call's list to its counter in ExactTallies, and replays such a list
 * to add or remove a call's counts.
 */
#include "scan/call_tallies.h"

namespace tambrix {

std::uint64_t& count_at(ExactTallies& tallies, std::size_t place) {
    if (place == CallTallies::header_line) {
        return tallies.totalCallers;
    }
    // The tests run in ascending order, so each checks only its table's upper bound: place 27
    // fails here and becomes nodetally[2].
    if (place < CallTallies::first_node) {
        return tallies.timetally[place - CallTallies::first_hour];
    }
    if (place < CallTallies::first_rate) {
        return tallies.nodetally[place - CallTallies::first_node];
    }
    if (place < CallTallies::ansi_line) {
        return tallies.baudtally[place - CallTallies::first_rate];
    }
    if (place == CallTallies::ansi_line) {
        return tallies.ansicount;
    }
    if (place < CallTallies::first_door) {
        return tallies.bull[place - CallTallies::first_bulletin];
    }
    // Takes whatever is left untested, so `place` must be below CallTallies::places.
    return tallies.doortally[place - CallTallies::first_door];
}

void add(ExactTallies& into, const CallTallies& call, bool take_back) {
    for (const char place : call.counts) {
        std::uint64_t& count = count_at(into, static_cast<unsigned char>(place));
        count = take_back ? count - 1 : count + 1;
    }
}

}  // namespace tambrix
