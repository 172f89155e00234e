#include "history/calls.h"

#include <array>
#include <cstring>

#include "scan/rules.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tambrix {

namespace {

Key key_from(XXH128_hash_t hash) {
    return {hash.high64, hash.low64};
}

}  // namespace

Key key_of(std::string_view bytes) {
    return key_from(XXH3_128bits(bytes.data(), bytes.size()));
}

// Each half in a fixed byte order, so that the key is the same on every platform.
Key chained(const Key& content, const Key& before) {
    std::array<unsigned char, 32> bytes{};
    const std::uint64_t halves[] = {content.high, content.low, before.high, before.low};
    for (std::size_t h = 0; h < 4; ++h) {
        for (std::size_t b = 0; b < 8; ++b) {
            bytes[h * 8 + b] = static_cast<unsigned char>(halves[h] >> (56 - 8 * b));
        }
    }
    return key_from(XXH3_128bits(bytes.data(), bytes.size()));
}

bool read_calls(CallersLog& log, Key before, const std::function<bool(Call&)>& take) {
    Records records;
    Line line;
    Call call;
    std::string content;
    bool started = false;        // `call` holds a line
    bool headed = false;         // `call` begins with a header line
    bool first = before.none();  // no call with a header comes before `call` as read
    const auto begin = [&](std::int64_t at, bool header) {
        call.bytes.clear();
        call.tallies.counts.clear();
        call.day = 0;
        call.offset = at;
        content.clear();
        started = true;
        headed = header;
    };
    const auto finish = [&](bool last) {
        call.content = key_of(content);
        call.before = before;
        call.key = chained(call.content, before);
        call.first = first;
        call.headed = headed;
        call.last = last;
        const bool go_on = take(call);
        before = call.key;
        first = first && !headed;
        return go_on;
    };
    std::int64_t offset = log.tell();
    while (log.read_line(line)) {
        // A header line begins a call, unless it is the connection line of the one before.
        const bool header = !records.expects_connection() && is_record_header(line);
        if (header && started && !finish(false)) {
            return true;
        }
        if (header || !started) {
            begin(offset, header);
        }
        const Records::Role role = count_line(line, records, call.tallies);
        call.bytes.append(line.text());
        // The lines before a log's first header line have nothing else to be told by.
        if (role != Records::Role::other || !headed) {
            content.append(line.text());
        }
        if (role == Records::Role::connection) {
            if (const auto date = record_date(line)) {
                call.day = day_key(*date);
            }
        }
        offset = log.tell();
    }
    if (log.failed()) {
        return false;
    }
    if (started) {
        finish(true);
    }
    return true;
}

}  // namespace tambrix
