#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "log/callers_log.h"
#include "scan/call_tallies.h"

namespace tambrix {

// A 128-bit hash that names a call, or a run of a log's bytes.
struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend constexpr bool operator==(const Key&, const Key&) = default;
    friend constexpr bool operator<(const Key& a, const Key& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
    [[nodiscard]] constexpr bool none() const { return high == 0 && low == 0; }
};

// The hash of `bytes`, the same on every platform.
Key key_of(std::string_view bytes);
// A call's key: its content's and that of the call before it in its log, so that
// byte-identical calls of one log are as many calls as the log holds.
Key chained(const Key& content, const Key& before);

// One call as a log holds it: its record, from its header line to the next one, read as the
// rule book reads it (every CR dropped, long lines in pieces); the lines before a log's first
// header line are one more call, one without a header.
struct Call {
    Key content;              // the header and connection lines, each with its newline as read
    Key before;               // the key of the call before it in its log; none for the first
    Key key;                  // chained(content, before)
    std::uint32_t day = 0;    // day_key of the date its connection line gives, or 0 for none
    std::string bytes;        // every line of it as read, one after the other
    CallTallies tallies;      // what its lines count
    std::int64_t offset = 0;  // where it begins in the log as stored
    bool first = false;       // no call of this log comes before it as read
    bool headed = false;      // it begins with a header line: a log's first lines may not
    bool last = false;        // nothing comes after it: the board may still be writing it
};

// Reads `log` from where it stands to the end of its text, one call at a time, each handed
// to `take` once it is whole, which may give it another key (the held call it is) and
// returns false to stop the reading there: `before` is the key of the call before the
// position, none at the log's start. False when a read failed (the log says why).
bool read_calls(CallersLog& log, Key before, const std::function<bool(Call&)>& take);

}  // namespace tambrix
