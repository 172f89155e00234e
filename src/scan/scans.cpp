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
// - After the loop the noted lines are seen to. A bulletin or door line's characters at 21
//   and 22, read as the rule book's line holds them whatever the line's length and ending,
//   pick its counter in one table of places, with no range test and no branch. A
//   connection line is walked 16 bytes at a look for its '0', '1' and '2'
//   (count_connection_in_place), and each reading is made at fixed offsets from its hour,
//   both places of the node and of the rate loaded before it is known which counts, with
//   the line's end applied where a place lies past it. The first reading starts at the
//   place where the last connection line had its hour, while the look for the line's first
//   digit that confirms it still runs.
// - None of this depends on where a board puts its fields, how wide they are or how it
//   ends its lines: what a board writes the same way on every line costs the same. Only
//   what no board writes goes to the rule book: a lone CR, a NUL, a Ctrl-Z, a line of more
//   than 78 bytes, and the lines that lie across the end of a block.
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
// door lines that have a closer look in the low half (a run has far fewer than 2^32). All
// three in 64 bytes, so that the kind's byte reaches them with one shift and no second
// index: an instruction a line the less than a table of counts beside the tests.
struct alignas(64) LineTest {
    std::array<unsigned char, 16> mask{};
    std::array<unsigned char, 16> value{1};
    std::uint64_t count = 0;
};
constexpr std::uint64_t one_ansi_line = std::uint64_t{1} << 32U;
constexpr std::uint64_t one_numbered_line = 1;
constexpr std::size_t kind_at = 8;

constexpr LineTest line_test(std::string_view prefix, std::uint64_t count) {
    LineTest test;
    test.count = count;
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
    tests[static_cast<unsigned char>(layout::ansi_prefix[kind_at])] = line_test(layout::ansi_prefix, one_ansi_line);
    tests[static_cast<unsigned char>(layout::bulletin_prefix[kind_at])] =
        line_test(layout::bulletin_prefix, one_numbered_line);
    tests[static_cast<unsigned char>(layout::door_prefix[kind_at])] = line_test(layout::door_prefix, one_numbered_line);
    return tests;
}();
// 1 where the first 16 bytes from `line` have every character that `test` asks for, else 0.
std::uint64_t matched(const char* line, const LineTest& test) {
    const Bytes16 bytes = Bytes16::load(line);
    const Bytes16 mask = Bytes16::load(test.mask.data());
    const Bytes16 value = Bytes16::load(test.value.data());
    // 16 equal bytes make 0xFFFF, and only they carry into bit 16.
    return (std::uint64_t{((bytes & mask) == value).bits()} + 1) >> 16U;
}

// The bulletin number of two characters, the text of positions 21 and 22, as the C library
// reads a number: white space skipped, a sign, the digits there are. The first character
// picks a row by what it is (a digit, white space, a sign, or anything else, which ends the
// number), the second the place in that row: the number's, or none (PassCounts).
enum : std::uint8_t { blank_row = 10, plus_row, minus_row, end_row, row_count };
constexpr auto tens_row = [] {
    std::array<std::uint8_t, 256> rows{};
    rows.fill(end_row);
    for (unsigned char c = '0'; c <= '9'; ++c) {
        rows[c] = static_cast<std::uint8_t>(c - '0');
    }
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        rows[c] = blank_row;
    }
    rows['+'] = plus_row;
    rows['-'] = minus_row;
    return rows;
}();
constexpr auto bulletin_places = [] {
    constexpr std::size_t none = PassCounts::bulletin_slots - 1;
    const auto place = [](int number) {
        return number >= 0 && number < static_cast<int>(none) ? number : static_cast<int>(none);
    };
    std::array<std::array<std::uint8_t, 256>, row_count> places{};
    for (unsigned ones = 0; ones < 256; ++ones) {
        const bool digit = ones >= '0' && ones <= '9';
        const int d = static_cast<int>(ones) - '0';
        for (int tens = 0; tens < 10; ++tens) {
            places[static_cast<std::size_t>(tens)][ones] =
                static_cast<std::uint8_t>(place(digit ? 10 * tens + d : tens));
        }
        places[blank_row][ones] = static_cast<std::uint8_t>(place(digit ? d : 0));
        places[plus_row][ones] = static_cast<std::uint8_t>(place(digit ? d : 0));
        places[minus_row][ones] = static_cast<std::uint8_t>(place(digit ? -d : 0));
        places[end_row][ones] = 0;
    }
    return places;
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

// A reading from the hour's place, where at(i) is the character i places on from it as the
// rule book's line holds it: where the walk goes on, from the hour's place, less its own
// step. The bytes of both places the node and the rate can have are loaded before the
// node's place is known, so that no load waits for another. Inlined at each of its calls,
// with the hour's place a constant in two of them: called, it cost the usual layout 2.6 %
// more instructions and 1.5 % more time, the hour-first ones 3 % and 1.5 %.
template <typename At>
[[gnu::always_inline]] inline int reading_from_hour(At at, PassCounts& counts) {
    const auto two_digits = [&at](int i) { return 10 * (at(i) - '0') + (at(i + 1) - '0'); };
    constexpr int near_node_at = layout::node_from_hour;
    constexpr int far_node_at = layout::moved_node_from_hour;
    tally(counts.hours, static_cast<unsigned>(two_digits(0)));
    const int near_node = at(near_node_at);
    const int far_node = at(far_node_at);
    const int near_rate = two_digits(near_node_at + layout::rate_from_node);
    const int far_rate = two_digits(far_node_at + layout::rate_from_node);
    const bool far = near_node > '9';
    tally(counts.nodes, static_cast<unsigned>((far ? far_node : near_node) - '0'));
    const auto code = static_cast<unsigned>(far ? far_rate : near_rate);
    // Every slot of the table has its place among the rates, the spare one too.
    static_assert(layout::rate_codes.size() < std::tuple_size_v<decltype(counts.rates)>);
    ++counts.rates[rate_slots[std::min<unsigned>(code, rate_slots.size() - 1)]];
    return (far ? far_node_at : near_node_at) + layout::walk_from_node;
}

// A reading at h of a line whose text goes on to h + 38 at least, straight from the block.
// Every place is at a constant offset from one pointer: an offset from the hour's place
// added to each load costs an instruction per load.
[[gnu::always_inline]] inline int reading_at_fixed_places(const char* text, int h, PassCounts& counts) {
    const char* const hour = text + h;
    return h + reading_from_hour([hour](int i) { return int{static_cast<signed char>(hour[i])}; }, counts);
}

// A reading at h of a line whose text, `length` bytes before its CR or newline, ends before
// h + 38: the reading at fixed places, made on a copy of the places from the hour on as the
// rule book's line holds them, the text before the end, the newline at it and 0 past it.
// Fixed-size copies, whatever the line's length (the 80 bytes after its newline can be
// loaded): a board whose connection lines end right after the rate makes every first
// reading here.
int reading_near_the_end(const char* text, int length, int h, PassCounts& counts) {
    constexpr std::size_t places = layout::reading_reach + 1;
    // The text of the places, and room after the end for a fixed-size clearing: the end lies
    // at the last of them at the farthest.
    std::array<char, 2 * places> copy;
    std::memcpy(copy.data(), text + h, places);
    const auto end = static_cast<std::size_t>(length - h);
    assert(length > h && end <= places);
    std::memset(copy.data() + end, 0, places);
    copy[end] = '\n';
    return h + reading_at_fixed_places(copy.data(), 0, counts);
}

// The walk of count_connection over a connection line of a plain run, from one '0', '1' or
// '2' of the text to the next, 16 bytes at a look, instead of byte by byte. The walk stops
// at the newline; a CR right before it is no digit and no part of the text, so the text is
// the same whether the line ends in CR LF or LF. A reading whose places all lie in the text
// reads them at fixed places straight from the block, any other one with the line's end
// applied to them.
//
// A board writes every connection line alike, so the place of the hour, the line's first
// '0', '1' or '2', is nearly always where it was on the last one: `hour_at` keeps it. There
// the first reading is made at once, at fixed places or near the end as the line's length
// says, while the look for the line's first digit that confirms it still runs, and the
// branch on whether it was right is predicted. Inlined with
// the usual places of the hour as constants (see feed_run), for the shorter code those give.
[[gnu::always_inline]] inline void count_connection_in_place(const char* text, std::uint32_t before_newline, int guess,
                                                             int& hour_at, PassCounts& counts) {
    // The bytes before the newline: the text, and the CR of a CR LF ending, which is no
    // digit. A reading that lies before the CR's place lies in the text whatever the ending.
    // A plain line has at most 78 of them, so every load below lies within the 80 bytes from
    // the newline on that can always be loaded.
    assert(before_newline <= line_ends::most_before_newline && text[before_newline] == '\n');
    const auto before = static_cast<int>(before_newline);
    constexpr int reach = layout::reading_reach;
    // The digits of the last 16 bytes (of all, in a shorter line) are looked for once,
    // beside the first reading rather than after it: the walk nearly always ends among
    // them, after the rate or at a date there, whether the rate has four digits or five.
    const int tail_at = before >= 16 ? before - 16 : 0;
    const std::uint64_t tail =
        before >= 16 ? low_digits_in_16(text + tail_at) : low_digits_in_16(text) & ((std::uint32_t{1} << before) - 1);
    // The place of the first '0', '1' or '2' from `from` on, or `before` for none. A place at
    // or past the end finds none in the tail, which has no digit from `before` on, so it needs
    // no test of its own: a branch there mispredicted on a third of the connection lines
    // where the walk ends right at the end of some of them (a rate of four digits or five
    // before the last word), and cost those boards 5 % more time. A walk goes on at most 17
    // places past the end (a reading near it, its node moved), so the shift stays below 64.
    const auto next_digit = [text, tail_at, tail, before](int from) {
        for (; from < tail_at; from += 16) {
            // These 16 bytes lie before the tail's, so before the newline.
            const std::uint32_t starts = low_digits_in_16(text + from);
            if (starts != 0) {
                return from + std::countr_zero(starts);
            }
        }
        assert(from - tail_at < 64);
        const std::uint64_t rest = tail >> static_cast<unsigned>(from - tail_at);
        return rest != 0 ? from + std::countr_zero(rest) : before;
    };
    const bool guessed = guess < 16 && guess < before &&
                         (low_digits_in_16(text) & ((std::uint32_t{2} << guess) - 1)) == std::uint32_t{1} << guess;
    int h = guess;
    if (!guessed) {
        h = next_digit(0);
        hour_at = h;
    }
    while (h < before) {
        if (h + reach < before - 1) {
            h = next_digit(1 + reading_at_fixed_places(text, h, counts));
            continue;
        }
        // Digits after the rate, as a date there, start readings whose node lies past the
        // end: the newline or 0 there is no digit and does not move the node, the rate past
        // it reads 0s, and the walk goes on past the end. Such a reading counts its hour
        // alone, whose second digit is in the text or stands where the line ends, the CR or
        // the newline, both no digit and no hour whichever it is.
        if (h + layout::node_from_hour >= before) {
            const int ones = int{static_cast<signed char>(text[h + 1])} - '0';
            tally(counts.hours, static_cast<unsigned>(10 * (text[h] - '0') + ones));
            return;
        }
        const int length = before - (text[before - 1] == '\r' ? 1 : 0);
        h = next_digit(1 + reading_near_the_end(text, length, h, counts));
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
bool feed_run(const PlainRun& run, bool want_connection, int& hour_at, PassCounts& counts,
              [[maybe_unused]] Window& window) {
    // The number of each noted line in the run: the look at it after the loop finds where it
    // lies from the run's newlines. Putting its place together in the loop instead cost
    // every line three instructions, for a look that waited one load the less and was no
    // quicker for it.
    std::array<std::uint32_t, PlainRun::most> connections;
    std::array<std::uint32_t, PlainRun::most> numbered;
    std::size_t connection_count = 0;
    std::uint64_t run_counts = 0;  // ANSI lines, and bulletin and door lines, as in line_counts
    // The record state as a number, which the compiler counts with rather than branches on.
    const std::size_t wanted_before = want_connection ? 1 : 0;
    std::size_t wanted = wanted_before;
    const char* const text = run.text;
    for (std::size_t k = 0; k < run.count; ++k) {
        const char* const line = run.line_text(k);
        connections[connection_count] = static_cast<std::uint32_t>(k);
        connection_count += wanted;
        wanted = static_cast<std::size_t>(word_at(line, 0) == header_word) & (wanted ^ 1U);

        const auto kind = static_cast<unsigned char>(line[kind_at]);
        numbered[static_cast<std::uint32_t>(run_counts)] = static_cast<std::uint32_t>(k);
        const LineTest& test = line_tests[kind];
        run_counts += test.count * matched(line, test);
    }
    if constexpr (filtered<Window>) {
        // Whether the run's records count: all of them, the one it begins inside too, or
        // none, nearly always. A run where the window begins or ends goes through the rule
        // book one line at a time instead.
        // The lines before the run's first record header line are the record's before it,
        // unless the run begins with a connection line, or with a header line, which counts
        // nothing itself.
        const bool lines_before = wanted_before == 0 && (connection_count == 0 || connections[0] != 1);
        bool any_inside = lines_before && window.counting();
        bool all_inside = !lines_before || window.counting();
        // Judged on a copy, which the compiler can keep in registers, and which a run where
        // the window begins or ends leaves aside.
        RecordWindow judged = window;
        for (std::size_t c = 0; c < connection_count; ++c) {
            const std::uint32_t from = run.start(connections[c]);
            const std::uint32_t newline = run.end(connections[c]);
            const bool inside = judged.admit(date_in_place(text + from, static_cast<int>(newline - from)));
            any_inside |= inside;
            all_inside &= inside;
        }
        if (any_inside != all_inside) {
            return feed_run_by_rule_book(run, want_connection, counts, window);
        }
        window = judged;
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

    // Bulletin and door lines: the characters at 21 and 22 as the rule book's line holds
    // them, whether the line ends in CR LF or LF, and however short it is. A byte up to the
    // newline reads as it stands, one past it as 0. The CR of a CR LF ending, or its LF one
    // place further on, stands where the rule book's line has its newline or its end: white
    // space to a number, and no letter, in both, so that either reads the same.
    static_assert(layout::door_letter_at == layout::bulletin_ones_at);
    for (std::size_t c = 0; c < numbered_count; ++c) {
        const std::uint32_t from = run.start(numbered[c]);
        const std::uint32_t newline = run.end(numbered[c]);
        const char* const line = text + from;
        const std::uint32_t before_newline = newline - from;
        // A line that matched a prefix holds it all before its newline.
        assert(before_newline >= layout::bulletin_prefix.size() && text[newline] == '\n');
        unsigned tens = static_cast<unsigned char>(line[layout::bulletin_tens_at]);
        unsigned ones = static_cast<unsigned char>(line[layout::bulletin_ones_at]);
        // A line with no room for a number or a letter: no board writes one, so the branch
        // is predicted, and the two selects it holds cost the lines that have room nothing.
        if (before_newline < layout::bulletin_ones_at) [[unlikely]] {
            ones = 0;
            tens = layout::bulletin_tens_at <= before_newline ? tens : 0U;
        }
        // A door's slot is its letter's byte; a bulletin's is its number's, or the one for
        // none.
        const bool bulletin = line[kind_at] == layout::bulletin_prefix[kind_at];
        // Which of the two comes next is close to random: a select, not a branch.
        const std::size_t pick = 0 - static_cast<std::size_t>(bulletin);
        const std::size_t letter = PassCounts::first_door + ones;
        const std::size_t number = PassCounts::first_bulletin + bulletin_places[tens_row[tens]][ones];
        ++counts.lines[letter + ((number - letter) & pick)];
    }
    for (std::size_t c = 0; c < connection_count; ++c) {
        const std::uint32_t from = run.start(connections[c]);
        const std::uint32_t newline = run.end(connections[c]);
        // Which way a log is written is predicted: the same on every line.
        if (hour_at == 2) {
            count_connection_in_place(text + from, newline - from, 2, hour_at, counts);
        } else if (hour_at == 0) {
            count_connection_in_place(text + from, newline - from, 0, hour_at, counts);
        } else {
            count_connection_in_place(text + from, newline - from, hour_at, hour_at, counts);
        }
    }
    return wanted != 0;
}

// One pass over the log, with a window or without.
template <typename Window>
ScanResult pass(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact, Window& window) {
    PassCounts counts;
    Records records;
    // Where the hour stood on the last connection line of a run (see
    // count_connection_in_place); the usual layout's place to begin with.
    int hour_at = 2;
    log.rewind();
    // Nearly every line is tested where it lies in the block, found with many others at
    // once; only the rare line that is not plain, or lies in the last bytes of a block, is
    // read into a Line and counted by the rule book.
    PlainRun run;
    Line line;
    for (;;) {
        const std::size_t count = log.read_lines_in_place(run);
        records = Records(feed_run(run, records.expects_connection(), hour_at, counts, window));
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
