// The one pass over the log that feeds every scan at once, written for speed. Its fast
// kernel states the rules of the rule book (rules.h) a second time, for the lines it tests
// where they lie in the reader's block, at the places the rule book names; every other line
// goes through the rule book itself. The differential tests and the fuzz targets hold the
// kernel to the rule book on every input they make.
//
// The shape of the pass, from the outside in:
//
// - The reader hands over runs of up to 256 plain lines where they lie in its block
//   (CallersLog::read_lines_in_place), their newlines found 64 bytes at a time. The rare
//   line that is not plain (a lone CR, a NUL, a Ctrl-Z, more than 78 bytes) or that lies
//   across the end of a block is read into a Line and counted by the rule book
//   (count_line), with the record state carried over from the kernel and back.
// - feed_run's loop takes every line of a run through the same few steps and branches on
//   nothing but its own count. A record header is one compare of the line's first 8 bytes
//   with "CALLER #". An activity line's kind is picked by its byte at 8, right after the
//   eight blanks, and its first 16 bytes are tested against that kind's prefix in one
//   16-byte compare (LineTest); a kind with no prefix can never match. The record state,
//   whether the next line is a connection line, is a 0 or a 1 that the loop counts with.
//   Selects, not branches, because none of these can be predicted: whether a line is a
//   connection line depends on the line before it and records vary in length, and which
//   activity comes next is close to random, so each branch would mispredict about once a
//   record, and one misprediction costs more than all the work of a line.
// - What needs a closer look is noted in the loop, not done there: the place of every
//   connection line, and of every bulletin and door line. A place is written to the next
//   free slot whatever the line is; only a line that matched moves the count on.
// - After the loop the noted lines are seen to. A bulletin or door line's number or
//   letter, at 21 and 22, picks its counter in one table of slots, with no range test;
//   only a short line or a number that is not two digits goes to the rule book. A
//   connection line is walked 16 bytes at a look for its '0', '1' and '2'
//   (count_connection_in_place), and each reading that lies before the line's end is made
//   at fixed offsets from its hour, both places of the node and of the rate loaded before it
//   is known which counts. Where the hour stands at 2 (the usual layout) or at 0, the first
//   reading starts while the look for the line's first digit still runs.
// - A filtered pass (--since, --until) runs the same loop. After it each connection line's
//   date, read where it lies, says whether its record counts (RecordWindow). Records come
//   in the order of their dates, so nearly every run lies all inside the window or all
//   outside: one outside counts nothing, one inside counts as without a window, and only a
//   run where the window begins or ends goes through the rule book line by line. The pass
//   without a window is built from the same template with none of this in it.
// - Counts go to the pass's own counters (PassCounts), which cannot fill up in one pass and
//   have a spare place for a value out of range, so that counting needs no test either; at
//   the end they become the exact counts, and those join the Tallies.

#include "scan/scans.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "log/bytes16.h"
#include "scan/pass_counts.h"
#include "scan/rules.h"

namespace tambrix {

ExactTallies PassCounts::exact() const {
    ExactTallies exact;
    exact.totalCallers = callers;
    std::copy_n(hours.begin(), exact.timetally.size(), exact.timetally.begin());
    std::copy_n(nodes.begin(), exact.nodetally.size(), exact.nodetally.begin());
    std::copy_n(rates.begin(), exact.baudtally.size(), exact.baudtally.begin());
    exact.ansicount = lines[ansi_slot];
    std::copy_n(lines.begin() + first_bulletin, exact.bull.size(), exact.bull.begin());
    std::copy_n(lines.begin() + first_door + 'A', exact.doortally.size(), exact.doortally.begin());
    return exact;
}

namespace {

// Eight characters of a line as one machine word, so that a prefix test costs a compare.
std::uint64_t word_at(const char* text, int position) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + position, sizeof word);
    return word;
}

constexpr std::uint64_t byte_in_word(unsigned char byte, std::size_t index) {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * index : 56 - 8 * index;
    return std::uint64_t{byte} << shift;
}

// The first eight characters of a record header line as a machine word.
constexpr std::uint64_t header_word = [] {
    static_assert(layout::record_header.size() == 8);
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < layout::record_header.size(); ++i) {
        word |= byte_in_word(static_cast<unsigned char>(layout::record_header[i]), i);
    }
    return word;
}();

// A line of the rule book's, read out of a run: the text and its newline, as a read would
// deliver it.
Line line_of(const PlainLine& plain) {
    Line line;
    std::memcpy(line.buffer, plain.data, static_cast<std::size_t>(plain.length));
    line.buffer[plain.length - 1] = '\n';
    line.length = plain.length;
    return line;
}

// The place in the rates table of every rate code from 0 to 99, and in the spare last place
// of every code from 100 on and of every code that is none.
constexpr auto rate_slots = [] {
    std::array<std::uint8_t, 101> slots{};
    slots.fill(static_cast<std::uint8_t>(layout::rate_codes.size()));
    for (std::size_t r = 0; r < layout::rate_codes.size(); ++r) {
        slots[static_cast<std::size_t>(layout::rate_codes[r])] = static_cast<std::uint8_t>(r);
    }
    return slots;
}();

// Counts a value of the time scan where it has a place, and in the spare last place
// otherwise, with no branch on the value: the hour, node and rate of a connection line vary
// from call to call.
template <std::size_t N>
void tally(std::array<std::uint64_t, N>& table, unsigned value) {
    ++table[std::min<unsigned>(value, N - 1)];
}

// What the pass looks for in a line by its character at position 8, the one after the
// eight blanks of an activity line: the first 16 characters that it must have where mask
// is 0xFF (a line can never match where mask is 0: value has a 1 there), and what a match
// adds to the run's two counts in one word: ANSI lines in the high half, the bulletin and
// door lines that have a closer look in the low half (a run has far fewer than 2^32).
struct alignas(32) LineTest {
    std::array<unsigned char, 16> mask{};
    std::array<unsigned char, 16> value{1};
};
constexpr std::uint64_t one_ansi_line = std::uint64_t{1} << 32U;
constexpr std::uint64_t one_numbered_line = 1;
constexpr std::size_t kind_at = 8;

constexpr LineTest line_test(std::string_view prefix) {
    LineTest test;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        test.mask[i] = 0xFF;
        test.value[i] = static_cast<unsigned char>(prefix[i]);
    }
    return test;
}

constexpr auto line_tests = [] {
    static_assert(layout::ansi_prefix.size() <= 16 && layout::bulletin_prefix.size() <= 16 &&
                  layout::door_prefix.size() <= 16);
    std::array<LineTest, 256> tests{};
    tests[static_cast<unsigned char>(layout::ansi_prefix[kind_at])] = line_test(layout::ansi_prefix);
    tests[static_cast<unsigned char>(layout::bulletin_prefix[kind_at])] = line_test(layout::bulletin_prefix);
    tests[static_cast<unsigned char>(layout::door_prefix[kind_at])] = line_test(layout::door_prefix);
    return tests;
}();
constexpr auto line_counts = [] {
    std::array<std::uint64_t, 256> counts{};
    counts[static_cast<unsigned char>(layout::ansi_prefix[kind_at])] = one_ansi_line;
    counts[static_cast<unsigned char>(layout::bulletin_prefix[kind_at])] = one_numbered_line;
    counts[static_cast<unsigned char>(layout::door_prefix[kind_at])] = one_numbered_line;
    return counts;
}();

// 1 where the first 16 bytes from `line` have every character that `test` asks for, else 0.
std::uint64_t matched(const char* line, const LineTest& test) {
    const Bytes16 bytes = Bytes16::load(line);
    const Bytes16 mask = Bytes16::load(test.mask.data());
    const Bytes16 value = Bytes16::load(test.value.data());
    // 16 equal bytes make 0xFFFF, and only they carry into bit 16.
    return (std::uint64_t{((bytes & mask) == value).bits()} + 1) >> 16U;
}

// The value of each digit's byte, and for every other byte one that makes any two-digit
// number of it 100 or more.
constexpr auto digit_value = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(100);
    for (unsigned char c = '0'; c <= '9'; ++c) {
        values[c] = static_cast<std::uint8_t>(c - '0');
    }
    return values;
}();

// What a run without a window has in place of a RecordWindow: every record counts.
struct EveryRecord {};

template <typename Window>
inline constexpr bool filtered = std::is_same_v<Window, RecordWindow>;

// The day_key of record_date of a line of a run, or RecordWindow::no_date, read where it
// lies: its text, and the CR of a CR LF ending, are the `before` bytes from `text`. The first
// '-' is looked for 16 bytes at a look; the six places must lie before the end, where the CR
// or the newline is no digit, and are tested all at once in the eight bytes "MM-DD?YY" from
// two before the '-'.
std::uint32_t date_in_place(const char* text, int before) {
    const auto dashes_in_16 = [text, before](int from) {
        const int left = before - from;
        return (Bytes16::load(text + from) == Bytes16::all('-')).bits() &
               (left >= 16 ? 0xFFFFU : (std::uint32_t{1} << left) - 1);
    };
    int from = 0;
    std::uint32_t dashes = dashes_in_16(0);
    while (dashes == 0) {
        from += 16;
        if (from >= before) {
            return RecordWindow::no_date;
        }
        dashes = dashes_in_16(from);
    }
    const int dash = from + std::countr_zero(dashes);
    if (dash < 2 || dash + 5 >= before) {
        return RecordWindow::no_date;
    }
    // Byte i of the eight at bits 8i, whatever the machine's byte order.
    std::uint64_t word = word_at(text, dash - 2);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    constexpr std::uint64_t six_places = 0xFFFF'00FF'FF00'FFFFU;
    constexpr std::uint64_t each = 0x0101'0101'0101'0101U;
    // A digit is 0 to 9 after the XOR: its high half is 0 and 6 more stays below 16. A byte
    // whose high half is not 0 can carry into the next one, but fails the test itself.
    const std::uint64_t values = (word ^ (each * '0')) & six_places;
    if ((((values & (each * 0xF0)) | ((values + each * 6) & (each * 0x10))) & six_places) != 0) {
        return RecordWindow::no_date;
    }
    // Each pair's value in its first byte: ten times it plus the next, which stays below 256.
    const std::uint64_t pairs = values * 10 + (values >> 8U);
    const auto month = static_cast<std::uint32_t>(pairs & 0xFFU);
    const auto day = static_cast<std::uint32_t>((pairs >> 24U) & 0xFFU);
    if (month - 1 > 11 || day - 1 > 30) {
        return RecordWindow::no_date;
    }
    const auto year = static_cast<std::uint32_t>(full_year(static_cast<int>((pairs >> 48U) & 0xFFU)));
    return day_key(WindowDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)});
}

// The '0', '1' and '2' among the 16 bytes from p, bit i for byte i.
std::uint32_t low_digits_in_16(const char* p) {
    return bytes_between(p, '0', '2');
}

// A reading at h of a line whose text goes on to h + 38 at least. The bytes of both places
// the node and the rate can have are loaded before the node's place is known, so that no
// load waits for another. Inlined at each of its three calls, two of them with the hour's
// place a constant: called, it cost the usual layout 4 %.
[[gnu::always_inline]] inline int reading_at_fixed_places(const char* text, int h, PassCounts& counts) {
    const auto at = [text](int i) { return int{static_cast<signed char>(text[i])}; };
    const auto two_digits = [&at](int i) { return 10 * (at(i) - '0') + (at(i + 1) - '0'); };
    constexpr int near_node_at = layout::node_from_hour;
    constexpr int far_node_at = layout::moved_node_from_hour;
    tally(counts.hours, static_cast<unsigned>(two_digits(h)));
    const int near_node = at(h + near_node_at);
    const int far_node = at(h + far_node_at);
    const int near_rate = two_digits(h + near_node_at + layout::rate_from_node);
    const int far_rate = two_digits(h + far_node_at + layout::rate_from_node);
    const bool far = near_node > '9';
    tally(counts.nodes, static_cast<unsigned>((far ? far_node : near_node) - '0'));
    const auto code = static_cast<unsigned>(far ? far_rate : near_rate);
    tally(counts.rates, rate_slots[std::min<unsigned>(code, rate_slots.size() - 1)]);
    return h + (far ? far_node_at : near_node_at) + layout::walk_from_node;
}

// The walk of count_connection over line k of a plain run, from one '0', '1' or '2' of the
// text to the next, 16 bytes at a look, instead of byte by byte. The walk stops at the
// newline; a CR right before it is no digit, so the bytes before the newline are the text
// to look at whether the line ends in CR LF or LF. A reading whose positions all lie
// before the CR and the newline reads them at fixed places straight from the block.
[[gnu::always_inline]] inline void count_connection_in_place(const PlainRun& run, std::uint32_t start,
                                                             std::uint32_t newline, PassCounts& counts) {
    const char* const text = run.text + start;
    const int before = static_cast<int>(newline - start);
    constexpr int reach = layout::reading_reach;
    // After a reading that went on to `next`: whether the walk ends among the last 16
    // bytes, whose digits are `tail`, with no digit left. They are looked for beside the
    // reading rather than after it: a connection line's walk nearly always ends there,
    // whether its rate has four digits or five.
    const auto ends_in_tail = [before](std::uint32_t tail, int next) {
        return next >= before - 16 && (tail >> static_cast<unsigned>(next - (before - 16))) == 0;
    };
    int from = 0;
    // A connection line has its hour at 2, after two blanks, or, as some boards write it,
    // at 0. Where it does, the reading is one at fixed places, which the processor can load
    // while it still looks for the line's first digit to see that it is there: a log is
    // written all one way, so the branch on which way is predicted.
    constexpr int usual_hour = 2;
    if (usual_hour + reach < before - 1) {
        const std::uint32_t tail = low_digits_in_16(text + before - 16);
        const std::uint32_t first = low_digits_in_16(text) & 7U;
        if (first == 1U << usual_hour) {
            from = 1 + reading_at_fixed_places(text, usual_hour, counts);
        } else if ((first & 1U) != 0) {
            from = 1 + reading_at_fixed_places(text, 0, counts);
        }
        if (from != 0 && ends_in_tail(tail, from)) {
            return;
        }
    }
    while (from < before) {
        const int left = before - from;
        const std::uint32_t starts =
            low_digits_in_16(text + from) & (left >= 16 ? 0xFFFFU : (std::uint32_t{1} << left) - 1);
        if (starts == 0) {
            from += 16;
            continue;
        }
        const int h = from + std::countr_zero(starts);
        if (h + reach < before - 1) {
            const std::uint32_t tail = low_digits_in_16(text + before - 16);
            from = 1 + reading_at_fixed_places(text, h, counts);
            if (ends_in_tail(tail, from)) {
                return;
            }
            continue;
        }
        from = 1 + count_reading(line_of(run.line_at(start, newline)), h, counts);
    }
}

// A run of a filtered pass line by line through the rule book, as the lines that leave the
// kernel are counted.
bool feed_run_by_rule_book(const PlainRun& run, bool want_connection, PassCounts& counts, RecordWindow& window) {
    Records records(want_connection);
    for (std::size_t k = 0; k < run.count; ++k) {
        count_line(line_of(run.line(k)), records, window, counts);
    }
    return records.expects_connection();
}

// The lines of a plain run. Whether a line is a connection line depends on the line before
// it, and records vary in length, so a branch on it would mispredict once a record; which
// kind of activity line comes next is close to random, so a branch on that would too. The
// loop therefore has no branch but its own: selects are masks, and the connection lines and
// the bulletin and door lines are noted as it goes and seen to after it.
//
// A line of a run needs no length test for its prefixes: a line shorter than a prefix has
// its CR or newline, which no prefix holds, where the prefix has a character.
template <typename Window>
bool feed_run(const PlainRun& run, bool want_connection, PassCounts& counts, [[maybe_unused]] Window& window) {
    // Where each noted line starts and where its newline is, in one word: a look at a noted
    // line after the loop loads where the line lies at once, rather than its number first
    // and then where it lies, and each look waits for one load the less.
    std::array<std::uint64_t, PlainRun::most> connections;
    std::array<std::uint64_t, PlainRun::most> numbered;
    std::size_t connection_count = 0;
    std::uint64_t run_counts = 0;  // ANSI lines, and bulletin and door lines, as in line_counts
    // The record state as a number, which the compiler counts with rather than branches on.
    const std::size_t wanted_before = want_connection ? 1 : 0;
    std::size_t wanted = wanted_before;
    const char* const text = run.text;
    for (std::size_t k = 0; k < run.count; ++k) {
        const std::uint32_t from = run.start(k);
        const char* const line = text + from;
        const std::uint64_t place = std::uint64_t{run.end(k)} << 32U | from;
        connections[connection_count] = place;
        connection_count += wanted;
        wanted = static_cast<std::size_t>(word_at(line, 0) == header_word) & (wanted ^ 1U);

        const auto kind = static_cast<unsigned char>(line[kind_at]);
        numbered[static_cast<std::uint32_t>(run_counts)] = place;
        run_counts += line_counts[kind] * matched(line, line_tests[kind]);
    }
    if constexpr (filtered<Window>) {
        // Whether the run's records count: all of them, the one it begins inside too, or
        // none, nearly always. A run where the window begins or ends goes through the rule
        // book one line at a time instead.
        // The lines before the run's first record header line are the record's before it,
        // unless the run begins with a connection line, or with a header line, which counts
        // nothing itself.
        const bool lines_before =
            wanted_before == 0 && (connection_count == 0 || static_cast<std::uint32_t>(connections[0]) != run.start(1));
        bool any_inside = lines_before && window.counting();
        bool all_inside = !lines_before || window.counting();
        const RecordWindow window_before = window;
        for (std::size_t c = 0; c < connection_count; ++c) {
            const auto from = static_cast<std::uint32_t>(connections[c]);
            const auto newline = static_cast<std::uint32_t>(connections[c] >> 32U);
            const bool inside = window.admit(date_in_place(text + from, static_cast<int>(newline - from)));
            any_inside |= inside;
            all_inside &= inside;
        }
        if (any_inside != all_inside) {
            window = window_before;
            return feed_run_by_rule_book(run, want_connection, counts, window);
        }
        if (wanted != 0) {
            window.leave();
        }
        if (!all_inside) {
            return wanted != 0;
        }
        // The caller of a record that counts is counted at its connection line.
        counts.callers += connection_count;
    } else {
        // Every record header line counted has its connection line next: in this run, or the
        // next line after it where the run ends with the header.
        counts.callers += connection_count + wanted - wanted_before;
    }
    counts.lines[PassCounts::ansi_slot] += run_counts >> 32U;
    const auto numbered_count = static_cast<std::uint32_t>(run_counts);

    // Bulletin and door lines: their number or letter, at 21 and 22, is text where the line
    // has 22 bytes and a CR before its newline, whether it ends in CR LF or LF.
    static_assert(layout::door_letter_at == layout::bulletin_ones_at);
    for (std::size_t c = 0; c < numbered_count; ++c) {
        const auto from = static_cast<std::uint32_t>(numbered[c]);
        const auto newline = static_cast<std::uint32_t>(numbered[c] >> 32U);
        const char* const line = text + from;
        // A door's slot is its letter's byte; a bulletin's lies past the doors', beyond them
        // all where the two characters are not both digits.
        const std::uint32_t ones_byte = static_cast<unsigned char>(line[layout::bulletin_ones_at]);
        const std::size_t number =
            10 * std::size_t{digit_value[static_cast<unsigned char>(line[layout::bulletin_tens_at])]} +
            digit_value[ones_byte];
        const bool bulletin = line[kind_at] == layout::bulletin_prefix[kind_at];
        // Which of the two comes next is close to random: a select, not a branch.
        const std::size_t pick = 0 - static_cast<std::size_t>(bulletin);
        const std::size_t letter = PassCounts::first_door + ones_byte;
        const std::size_t slot = letter + ((PassCounts::first_bulletin + number - letter) & pick);
        if ((newline - from < 24) | (slot >= PassCounts::ansi_slot)) [[unlikely]] {
            // A number that is not two digits, or a short line.
            count_activity(line_of(run.line_at(from, newline)), counts);
            continue;
        }
        ++counts.lines[slot];
    }
    for (std::size_t c = 0; c < connection_count; ++c) {
        count_connection_in_place(run, static_cast<std::uint32_t>(connections[c]),
                                  static_cast<std::uint32_t>(connections[c] >> 32U), counts);
    }
    return wanted != 0;
}

// One pass over the log, with a window or without.
template <typename Window>
ScanResult pass(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact, Window& window) {
    PassCounts counts;
    Records records;
    log.rewind();
    // Nearly every line is tested where it lies in the block, found with many others at
    // once; only the rare line that is not plain, or lies in the last bytes of a block, is
    // read into a Line and counted by the rule book.
    PlainRun run;
    Line line;
    for (;;) {
        const std::size_t count = log.read_lines_in_place(run);
        records = Records(feed_run(run, records.expects_connection(), counts, window));
        if (count == PlainRun::most) {
            continue;
        }
        if (!log.read_line(line)) {
            break;
        }
        if constexpr (filtered<Window>) {
            count_line(line, records, window, counts);
        } else {
            count_line(line, records, counts);
        }
    }
    exact = counts.exact();
    add_to(tallies, exact, scans);
    if (log.failed()) {
        return ScanResult::read_error;
    }
    return records.expects_connection() ? ScanResult::ends_inside_record : ScanResult::ok;
}

}  // namespace

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans) {
    ExactTallies exact;
    return scan_log(log, tallies, scans, exact);
}

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact) {
    EveryRecord every_record;
    return pass(log, tallies, scans, exact, every_record);
}

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact, RecordWindow& window) {
    return pass(log, tallies, scans, exact, window);
}

}  // namespace tambrix
