// The one pass over the log that feeds every scan at once, written for speed. The rules it
// counts by are stated plainly, one line at a time, in rules.cpp; this file shares no code
// with that one, and the differential tests and the fuzz targets hold the two to each other
// on every input they make.
//
// The shape of the pass, from the outside in:
//
// - The reader hands over runs of up to 256 plain lines where they lie in its block
//   (CallersLog::read_lines_in_place), their newlines found 64 bytes at a time. The rare
//   line that is not plain (a lone CR, a NUL, a Ctrl-Z, more than 78 bytes) or that lies
//   across the end of a block is read into a Line and fed on its own (feed()), through the
//   same templates as the lines of a run.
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
//   only a short line or a number that is not two digits goes the slow way. A connection
//   line is walked 16 bytes at a look for its '0', '1' and '2' (count_connection_in_place),
//   and each reading that lies before the line's end is made at fixed offsets from its
//   hour, both places of the node and of the rate loaded before it is known which counts.
//   Where the hour stands at 2 (the usual layout) or at 0, the first reading starts while
//   the look for the line's first digit still runs.
// - Counts go to 64-bit counters, which cannot fill up in one pass, with a spare place for
//   a value out of range, so that counting needs no test either; they join the Tallies,
//   each stopping at its limit, once the pass is done.

#include "scan/scans.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

#include "log/bytes16.h"

namespace tambrix {

namespace {

// A 64-bit counter of one pass cannot fill up.
void bump(std::uint64_t& counter) {
    ++counter;
}

// `count` bumps at once.
void bump_by(int& counter, std::uint64_t count) {
    const std::int64_t sum = std::int64_t{counter} + static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT_MAX));
    counter = static_cast<int>(std::min<std::int64_t>(sum, INT_MAX));
}

// Eight characters of a line as one machine word, so that a prefix test costs a compare or
// two. A Line's buffer always holds 80 bytes and a plain line's first 80 can always be
// loaded, so a load never leaves them; what lies past the text is excluded by the length
// test. A plain line may hold a CR where the Line holds its newline: no prefix has either.
std::uint64_t word_at(const char* text, int position) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + position, sizeof word);
    return word;
}
std::uint64_t word_at(const Line& line, int position) {
    return word_at(line.buffer, position);
}
std::uint64_t word_at(const PlainLine& line, int position) {
    return word_at(line.data, position);
}

constexpr std::uint64_t byte_in_word(unsigned char byte, std::size_t index) {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * index : 56 - 8 * index;
    return std::uint64_t{byte} << shift;
}

// A test of the first characters of a line against a literal of up to 16 characters, over
// exactly its length.
class Prefix {
public:
    explicit constexpr Prefix(std::string_view literal) : length_(static_cast<int>(literal.size())) {
        for (std::size_t i = 0; i < literal.size(); ++i) {
            const std::uint64_t byte = byte_in_word(static_cast<unsigned char>(literal[i]), i % 8);
            const std::uint64_t all = byte_in_word(0xFF, i % 8);
            (i < 8 ? first_ : second_) |= byte;
            (i < 8 ? first_mask_ : second_mask_) |= all;
        }
    }
    template <typename L>
    [[nodiscard]] bool matches(const L& line) const {
        return matches(line, word_at(line, 0));
    }
    // For a caller that already holds the first word.
    template <typename L>
    [[nodiscard]] bool matches(const L& line, std::uint64_t first_word) const {
        return matches(line.length, first_word, word_at(line, 8));
    }
    // For a caller that holds both words: a store between two tests of a line could have
    // changed its bytes, as far as the compiler knows, so each test would load them again.
    [[nodiscard]] bool matches(int length, std::uint64_t first_word, std::uint64_t second_word) const {
        // & rather than &&: all three are cheap, and a branch on each would mispredict.
        return (length >= length_) & ((first_word & first_mask_) == first_) & ((second_word & second_mask_) == second_);
    }

private:
    int length_;
    std::uint64_t first_ = 0;
    std::uint64_t second_ = 0;
    std::uint64_t first_mask_ = 0;
    std::uint64_t second_mask_ = 0;
};

constexpr std::string_view ansi_prefix_text = "        ANSI";
constexpr std::string_view bulletin_prefix_text = "        Bulleti";
constexpr std::string_view door_prefix_text = "        Execute";
constexpr Prefix header_prefix("CALLER #");
constexpr Prefix ansi_prefix(ansi_prefix_text);
constexpr Prefix bulletin_prefix(bulletin_prefix_text);
constexpr Prefix door_prefix(door_prefix_text);

// The arithmetic of a two-digit value that the reports have always used: signed character
// codes, and no test that they are digits.
template <typename L>
int two_digits(const L& line, int p) {
    return 10 * (line.at(p) - '0') + (line.at(p + 1) - '0');
}

// The place in `baudtally` of every rate code from 0 to 99, and in the last entry of every
// code from 100 on; rate_codes.size() for none.
constexpr auto rate_slots = [] {
    std::array<std::uint8_t, 101> slots{};
    slots.fill(static_cast<std::uint8_t>(rate_codes.size()));
    for (std::size_t r = 0; r < rate_codes.size(); ++r) {
        slots[static_cast<std::size_t>(rate_codes[r])] = static_cast<std::uint8_t>(r);
    }
    return slots;
}();

// A pass's counters have a spare last place, where a value out of range counts, so that
// counting needs no branch on the value: the hour, node and rate of a connection line vary
// from call to call.
template <std::size_t N>
void tally(std::array<std::uint64_t, N>& table, unsigned value) {
    ++table[std::min<unsigned>(value, N - 1)];
}

template <typename L>
bool is_record_header(const L& line) {
    return header_prefix.matches(line);
}

// The hour, the node and the rate of one reading at `h` are counted independently.
// Returns where the walk goes on, less its own step.
template <typename L, typename Counts>
int reading(const L& line, int h, Counts& tallies) {
    tally(tallies.timetally, static_cast<unsigned>(two_digits(line, h)));
    const int node_at = h + 29 + (line.at(h + 29) > '9' ? 3 : 0);
    tally(tallies.nodetally, static_cast<unsigned>(line.at(node_at) - '0'));
    // A table, not a search: the rate changes from call to call and a search's branches
    // would mispredict on nearly every connection line.
    const auto code = static_cast<unsigned>(two_digits(line, node_at + 5));
    tally(tallies.baudtally, rate_slots[std::min<unsigned>(code, rate_slots.size() - 1)]);
    return node_at + 13;
}

// Every '0', '1' or '2' the walk meets starts a reading, also after the first one.
template <typename L, typename Counts>
void count_connection(const L& line, Counts& tallies) {
    for (int i = 0;; ++i) {
        const signed char c = line.at(i);
        if (c == '\n' || c == '\0') {
            return;
        }
        if (c == '0' || c == '1' || c == '2') {
            i = reading(line, i, tallies);
        }
    }
}

// The number in the two characters at 21 and 22, read as a decimal integer.
int bulletin_number_of(signed char tens, signed char ones) {
    const char text[3] = {static_cast<char>(tens), static_cast<char>(ones), '\0'};
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        ++p;
    }
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
    }
    return sign * value;
}

// The first eight characters of a record header line as a machine word.
constexpr std::uint64_t caller_word = [] {
    constexpr std::string_view caller = "CALLER #";
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < caller.size(); ++i) {
        word |= byte_in_word(static_cast<unsigned char>(caller[i]), i);
    }
    return word;
}();

// The prefix counts of one pass, kept apart from the tallies in 64-bit counters that cannot
// fill up; they join the tallies at the end. Every kind of line is counted, asked for or
// not, so that the test of a line holds no condition but the line's own; only the scans
// asked for join the tallies. One table holds them all, laid out so that a line's slot
// needs no range test: every byte a door letter can be, every two-digit bulletin number,
// and ANSI. The highest bulletin is the highest bulletin slot with a count.
struct PrefixCounts {
    static constexpr std::size_t first_door = 0;
    static constexpr std::size_t first_bulletin = first_door + 256;
    static constexpr std::size_t bulletin_slots = 100;
    static constexpr std::size_t ansi = first_bulletin + bulletin_slots;

    std::array<std::uint64_t, ansi + 1> counts{};

    // Any line, read through at().
    template <typename L>
    void feed(const L& line) {
        // Everything read from the line is read before anything is counted.
        const std::uint64_t first_word = word_at(line, 0);
        const std::uint64_t second_word = word_at(line, 8);
        const signed char tens = line.at(21);
        const signed char ones = line.at(22);
        if (ansi_prefix.matches(line.length, first_word, second_word)) {
            ++counts[ansi];
        } else if (bulletin_prefix.matches(line.length, first_word, second_word)) {
            const int number = bulletin_number_of(tens, ones);
            if (number >= 0 && number < static_cast<int>(std::tuple_size_v<decltype(Tallies::bull)>)) {
                ++counts[first_bulletin + static_cast<std::size_t>(number)];
            }
        } else if (door_prefix.matches(line.length, first_word, second_word)) {
            ++counts[first_door + static_cast<unsigned char>(ones)];
        }
    }

    void add_to(Tallies& tallies, ScanSet scans) const {
        if (scans.ansi) {
            bump_by(tallies.ansicount, counts[ansi]);
        }
        if (scans.bulletin) {
            for (std::size_t b = 0; b < tallies.bull.size(); ++b) {
                bump_by(tallies.bull[b], counts[first_bulletin + b]);
                if (counts[first_bulletin + b] != 0) {
                    tallies.biggestbull = std::max(tallies.biggestbull, static_cast<int>(b));
                }
            }
        }
        if (scans.door) {
            for (std::size_t d = 0; d < tallies.doortally.size(); ++d) {
                bump_by(tallies.doortally[d], counts[first_door + 'A' + d]);
            }
        }
    }

    void copy_to(ExactTallies& exact) const {
        exact.ansicount = counts[ansi];
        for (std::size_t b = 0; b < exact.bull.size(); ++b) {
            exact.bull[b] = counts[first_bulletin + b];
        }
        for (std::size_t d = 0; d < exact.doortally.size(); ++d) {
            exact.doortally[d] = counts[first_door + 'A' + d];
        }
    }
};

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

constexpr LineTest line_test(std::string_view prefix) {
    LineTest test;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        test.mask[i] = 0xFF;
        test.value[i] = static_cast<unsigned char>(prefix[i]);
    }
    return test;
}

constexpr auto line_tests = [] {
    std::array<LineTest, 256> tests{};
    tests['A'] = line_test(ansi_prefix_text);
    tests['B'] = line_test(bulletin_prefix_text);
    tests['E'] = line_test(door_prefix_text);
    return tests;
}();
constexpr auto line_counts = [] {
    std::array<std::uint64_t, 256> counts{};
    counts['A'] = one_ansi_line;
    counts['B'] = one_numbered_line;
    counts['E'] = one_numbered_line;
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

// The time-scan counts of one pass, in 64-bit counters that need no test per count; they
// join the tallies, each stopping at its limit, at the end.
struct TimeCounts {
    std::uint64_t totalCallers = 0;
    // Each with the spare last place that tally() counts a value out of range in.
    std::array<std::uint64_t, std::tuple_size_v<decltype(Tallies::timetally)> + 1> timetally{};
    std::array<std::uint64_t, std::tuple_size_v<decltype(Tallies::nodetally)> + 1> nodetally{};
    std::array<std::uint64_t, std::tuple_size_v<decltype(Tallies::baudtally)> + 1> baudtally{};

    void add_to(Tallies& tallies) const {
        bump_by(tallies.totalCallers, totalCallers);
        for (std::size_t t = 0; t < tallies.timetally.size(); ++t) {
            bump_by(tallies.timetally[t], timetally[t]);
        }
        for (std::size_t n = 0; n < tallies.nodetally.size(); ++n) {
            bump_by(tallies.nodetally[n], nodetally[n]);
        }
        for (std::size_t b = 0; b < tallies.baudtally.size(); ++b) {
            bump_by(tallies.baudtally[b], baudtally[b]);
        }
    }

    // The spare last places hold what no tally counts, and are left out.
    void copy_to(ExactTallies& exact) const {
        exact.totalCallers = totalCallers;
        std::copy_n(timetally.begin(), exact.timetally.size(), exact.timetally.begin());
        std::copy_n(nodetally.begin(), exact.nodetally.size(), exact.nodetally.begin());
        std::copy_n(baudtally.begin(), exact.baudtally.size(), exact.baudtally.begin());
    }
};

// The '0', '1' and '2' among the 16 bytes from p, bit i for byte i.
std::uint32_t low_digits_in_16(const char* p) {
    return bytes_between(p, '0', '2');
}

// reading() at h of a line whose text goes on to h + 38 at least. The bytes of both places
// the node and the rate can have are loaded before the node's place is known, so that no
// load waits for another. Only here: reading() written so for all its callers made the
// pass slower, not faster. Inlined at each of its three calls, two of them with the hour's
// place a constant: called, it cost the usual layout 4 %.
[[gnu::always_inline]] inline int reading_at_fixed_places(const char* text, int h, TimeCounts& tallies) {
    const auto at = [text](int i) { return int{static_cast<signed char>(text[i])}; };
    tally(tallies.timetally, static_cast<unsigned>(10 * (at(h) - '0') + (at(h + 1) - '0')));
    const int near_node = at(h + 29);
    const int far_node = at(h + 32);
    const int near_rate = 10 * (at(h + 34) - '0') + (at(h + 35) - '0');
    const int far_rate = 10 * (at(h + 37) - '0') + (at(h + 38) - '0');
    const bool far = near_node > '9';
    tally(tallies.nodetally, static_cast<unsigned>((far ? far_node : near_node) - '0'));
    const auto code = static_cast<unsigned>(far ? far_rate : near_rate);
    tally(tallies.baudtally, rate_slots[std::min<unsigned>(code, rate_slots.size() - 1)]);
    return h + 29 + (far ? 3 : 0) + 13;
}

// The walk of count_connection over line k of a plain run, from one '0', '1' or '2' of the
// text to the next, 16 bytes at a look, instead of byte by byte. The walk stops at the
// newline; a CR right before it is no digit, so the bytes before the newline are the text
// to look at whether the line ends in CR LF or LF. A reading whose positions all lie
// before the CR and the newline reads them at fixed places straight from the block.
void count_connection_in_place(const PlainRun& run, std::uint32_t start, std::uint32_t newline, TimeCounts& tallies) {
    const char* const text = run.text + start;
    const int before = static_cast<int>(newline - start);
    // The farthest a reading looks past its start: the rate after a node at h + 32.
    constexpr int reach = 38;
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
            from = 1 + reading_at_fixed_places(text, usual_hour, tallies);
        } else if ((first & 1U) != 0) {
            from = 1 + reading_at_fixed_places(text, 0, tallies);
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
            from = 1 + reading_at_fixed_places(text, h, tallies);
            if (ends_in_tail(tail, from)) {
                return;
            }
            continue;
        }
        from = 1 + reading(run.line_at(start, newline), h, tallies);
    }
}

// What TimeScan::feed and the prefix-count scans do with one line, the record state passed
// in and returned so that the compiler can keep it in a register.
template <typename L>
bool feed(const L& line, bool want_connection, TimeCounts& tallies, PrefixCounts& prefix_counts) {
    prefix_counts.feed(line);
    if (want_connection) {
        count_connection(line, tallies);
    } else if (is_record_header(line)) {
        bump(tallies.totalCallers);
        return true;
    }
    return false;
}

// The lines of a plain run. Whether a line is a connection line depends on the line before
// it, and records vary in length, so a branch on it would mispredict once a record; which
// kind of activity line comes next is close to random, so a branch on that would too. The
// loop therefore has no branch but its own: selects are masks, and the connection lines and
// the bulletin and door lines are noted as it goes and seen to after it.
//
// A line of a run needs no length test for its prefixes: a line shorter than a prefix has
// its CR or newline, which no prefix holds, where the prefix has a character.
bool feed_run(const PlainRun& run, bool want_connection, TimeCounts& tallies, PrefixCounts& prefix_counts) {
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
        wanted = static_cast<std::size_t>(word_at(line, 0) == caller_word) & (wanted ^ 1U);

        const auto kind = static_cast<unsigned char>(line[8]);
        numbered[static_cast<std::uint32_t>(run_counts)] = place;
        run_counts += line_counts[kind] * matched(line, line_tests[kind]);
    }
    // Every record header line counted has its connection line next: in this run, or the
    // next line after it where the run ends with the header.
    tallies.totalCallers += connection_count + wanted - wanted_before;
    prefix_counts.counts[PrefixCounts::ansi] += run_counts >> 32U;
    const auto numbered_count = static_cast<std::uint32_t>(run_counts);

    // Bulletin and door lines: their number or letter, at 21 and 22, is text where the line
    // has 22 bytes and a CR before its newline, whether it ends in CR LF or LF.
    for (std::size_t c = 0; c < numbered_count; ++c) {
        const auto from = static_cast<std::uint32_t>(numbered[c]);
        const auto newline = static_cast<std::uint32_t>(numbered[c] >> 32U);
        const char* const line = text + from;
        // A door's slot is its letter's byte; a bulletin's lies past the doors', beyond them
        // all where the two characters are not both digits.
        const std::uint32_t ones_byte = static_cast<unsigned char>(line[22]);
        const std::size_t number =
            10 * std::size_t{digit_value[static_cast<unsigned char>(line[21])]} + digit_value[ones_byte];
        const bool bulletin = line[8] == 'B';
        // Which of the two comes next is close to random: a select, not a branch.
        const std::size_t pick = 0 - static_cast<std::size_t>(bulletin);
        const std::size_t letter = PrefixCounts::first_door + ones_byte;
        const std::size_t slot = letter + ((PrefixCounts::first_bulletin + number - letter) & pick);
        if ((newline - from < 24) | (slot >= PrefixCounts::ansi)) [[unlikely]] {
            // A number that is not two digits, or a short line.
            prefix_counts.feed(run.line_at(from, newline));
            continue;
        }
        ++prefix_counts.counts[slot];
    }
    for (std::size_t c = 0; c < connection_count; ++c) {
        count_connection_in_place(run, static_cast<std::uint32_t>(connections[c]),
                                  static_cast<std::uint32_t>(connections[c] >> 32U), tallies);
    }
    return wanted != 0;
}

}  // namespace

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans) {
    ExactTallies exact;
    return scan_log(log, tallies, scans, exact);
}

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact) {
    TimeCounts time_counts;
    PrefixCounts prefix_counts;
    bool want_connection = false;
    log.rewind();
    // Nearly every line is tested where it lies in the block, found with many others at
    // once; only the rare line that is not plain, or lies in the last bytes of a block, is
    // read into a Line.
    PlainRun run;
    Line line;
    for (;;) {
        const std::size_t count = log.read_lines_in_place(run);
        want_connection = feed_run(run, want_connection, time_counts, prefix_counts);
        if (count == PlainRun::most) {
            continue;
        }
        if (!log.read_line(line)) {
            break;
        }
        want_connection = feed(line, want_connection, time_counts, prefix_counts);
    }
    time_counts.add_to(tallies);
    prefix_counts.add_to(tallies, scans);
    time_counts.copy_to(exact);
    prefix_counts.copy_to(exact);
    if (log.failed()) {
        return ScanResult::read_error;
    }
    return want_connection ? ScanResult::ends_inside_record : ScanResult::ok;
}

}  // namespace tambrix
