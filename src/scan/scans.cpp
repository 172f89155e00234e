#include "scan/scans.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

#include "log/date_range.h"

namespace tambrix {

namespace {

void bump(int& counter) {
    if (counter < INT_MAX) {
        ++counter;
    }
}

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
// two. A Line's buffer always holds 80 bytes and a plain line's first 16 can always be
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

constexpr Prefix header_prefix("CALLER #");
constexpr Prefix ansi_prefix("        ANSI");
constexpr Prefix bulletin_prefix("        Bulleti");
constexpr Prefix door_prefix("        Execute");
// Every ANSI, bulletin and door line begins with these; most other lines do not.
constexpr std::uint64_t eight_blanks = 0x2020202020202020;

// The same arithmetic as two_digit_value, here where the compiler can inline it.
template <typename L>
int two_digits(const L& line, int p) {
    return 10 * (line.at(p) - '0') + (line.at(p + 1) - '0');
}

// The place in `baudtally` of every rate code from 0 to 99; rate_codes.size() for none.
constexpr auto rate_slots = [] {
    std::array<std::uint8_t, 100> slots{};
    slots.fill(static_cast<std::uint8_t>(rate_codes.size()));
    for (std::size_t r = 0; r < rate_codes.size(); ++r) {
        slots[static_cast<std::size_t>(rate_codes[r])] = static_cast<std::uint8_t>(r);
    }
    return slots;
}();

template <typename L>
bool is_record_header(const L& line) {
    return header_prefix.matches(line);
}

// The hour, the node and the rate of one reading at `h` are counted independently.
// Returns where the walk goes on, less its own step.
// `Counts` is Tallies, or the TimeCounts of a pass.
template <typename L, typename Counts>
int reading(const L& line, int h, Counts& tallies) {
    const int time = two_digits(line, h);
    if (time >= 0 && time <= 23) {
        bump(tallies.timetally[static_cast<std::size_t>(time)]);
    }
    int node_at = h + 29;
    if (line.at(node_at) > '9') {
        node_at = h + 32;
    }
    const int node = line.at(node_at) - '0';
    if (node >= 0 && node <= 7) {
        bump(tallies.nodetally[static_cast<std::size_t>(node)]);
    }
    // A table, not a search: the rate changes from call to call and a search's branches
    // would mispredict on nearly every connection line.
    const int baud = two_digits(line, node_at + 5);
    if (baud >= 0 && baud < static_cast<int>(rate_slots.size())) {
        const std::size_t slot = rate_slots[static_cast<std::size_t>(baud)];
        if (slot < rate_codes.size()) {
            bump(tallies.baudtally[slot]);
        }
    }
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

}  // namespace

void TimeScan::feed(const Line& line) {
    if (want_connection_) {
        want_connection_ = false;
        count_connection(line, tallies_);
        return;
    }
    if (is_record_header(line)) {
        bump(tallies_.totalCallers);
        want_connection_ = true;
    }
}

bool is_ansi_line(const Line& line) {
    return ansi_prefix.matches(line);
}
bool is_bulletin_line(const Line& line) {
    return bulletin_prefix.matches(line);
}
bool is_door_line(const Line& line) {
    return door_prefix.matches(line);
}

namespace {

template <typename L>
int bulletin_number_of(const L& line) {
    const char text[3] = {line.at(21), line.at(22), '\0'};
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

}  // namespace

int bulletin_number(const Line& line) {
    return bulletin_number_of(line);
}

void count_ansi(const Line& line, Tallies& tallies) {
    if (is_ansi_line(line)) {
        bump(tallies.ansicount);
    }
}

// A bulletin number the table cannot hold counts nowhere and is not the highest either.
void count_bulletin(const Line& line, Tallies& tallies) {
    if (!is_bulletin_line(line)) {
        return;
    }
    const int bulletin = bulletin_number(line);
    if (bulletin < 0 || bulletin >= static_cast<int>(tallies.bull.size())) {
        return;
    }
    bump(tallies.bull[static_cast<std::size_t>(bulletin)]);
    if (bulletin > tallies.biggestbull) {
        tallies.biggestbull = bulletin;
    }
}

void count_door(const Line& line, Tallies& tallies) {
    if (!is_door_line(line)) {
        return;
    }
    const int door = line.at(22) - 'A';
    if (door >= 0 && door < static_cast<int>(tallies.doortally.size())) {
        bump(tallies.doortally[static_cast<std::size_t>(door)]);
    }
}

namespace {

// The prefix counts of one pass, kept apart from the tallies so that counting a line is
// branch-free: which kind of activity line comes next is close to random, and a branch
// per kind would mispredict on most of them. A line that counts nowhere counts in the
// spare last slot. 64-bit counters cannot fill up; they join the tallies at the end.
class PrefixCounts {
public:
    explicit PrefixCounts(ScanSet scans) : scans_(scans) {}

    template <typename L>
    void feed(const L& line) {
        // Everything read from the line is read before anything is counted.
        const std::uint64_t first_word = word_at(line, 0);
        const std::uint64_t second_word = word_at(line, 8);
        const signed char tens = line.at(21);
        const signed char ones = line.at(22);
        const bool ansi = scans_.ansi & ansi_prefix.matches(line.length, first_word, second_word);
        const bool bulletin = scans_.bulletin & bulletin_prefix.matches(line.length, first_word, second_word);
        const bool door_line = scans_.door & door_prefix.matches(line.length, first_word, second_word);
        ansi_ += static_cast<std::uint64_t>(ansi);

        const bool two_digits_read = (tens >= '0') & (tens <= '9') & (ones >= '0') & (ones <= '9');
        int number = 10 * (tens - '0') + (ones - '0');
        if (bulletin & !two_digits_read) [[unlikely]] {
            number = bulletin_number_of(line);  // blanks, a sign or no digits at all
        }
        const bool counted = bulletin & (number >= 0) & (number < bulletin_slots - 1);
        ++bull_[counted ? static_cast<std::size_t>(number) : bulletin_slots - 1];
        biggestbull_ = std::max(biggestbull_, counted ? number : 0);

        const int door = ones - 'A';
        const bool door_counted = door_line & (door >= 0) & (door < door_slots - 1);
        ++doors_[door_counted ? static_cast<std::size_t>(door) : door_slots - 1];
    }

    void add_to(Tallies& tallies) const {
        bump_by(tallies.ansicount, ansi_);
        for (std::size_t b = 0; b < tallies.bull.size(); ++b) {
            bump_by(tallies.bull[b], bull_[b]);
        }
        tallies.biggestbull = std::max(tallies.biggestbull, biggestbull_);
        for (std::size_t d = 0; d < tallies.doortally.size(); ++d) {
            bump_by(tallies.doortally[d], doors_[d]);
        }
    }

private:
    static constexpr int bulletin_slots = std::tuple_size_v<decltype(Tallies::bull)> + 1;
    static constexpr int door_slots = std::tuple_size_v<decltype(Tallies::doortally)> + 1;

    ScanSet scans_;
    std::uint64_t ansi_ = 0;
    std::array<std::uint64_t, bulletin_slots> bull_{};
    int biggestbull_ = 0;
    std::array<std::uint64_t, door_slots> doors_{};
};

// The time-scan counts of one pass, in 64-bit counters that need no test per count; they
// join the tallies, each stopping at its limit, at the end.
struct TimeCounts {
    std::uint64_t totalCallers = 0;
    std::array<std::uint64_t, std::tuple_size_v<decltype(Tallies::timetally)>> timetally{};
    std::array<std::uint64_t, std::tuple_size_v<decltype(Tallies::nodetally)>> nodetally{};
    std::array<std::uint64_t, std::tuple_size_v<decltype(Tallies::baudtally)>> baudtally{};

    void add_to(Tallies& tallies) const {
        bump_by(tallies.totalCallers, totalCallers);
        for (std::size_t t = 0; t < timetally.size(); ++t) {
            bump_by(tallies.timetally[t], timetally[t]);
        }
        for (std::size_t n = 0; n < nodetally.size(); ++n) {
            bump_by(tallies.nodetally[n], nodetally[n]);
        }
        for (std::size_t b = 0; b < baudtally.size(); ++b) {
            bump_by(tallies.baudtally[b], baudtally[b]);
        }
    }
};

// What TimeScan::feed and the prefix-count scans do with one line, the record state passed
// in and returned so that the compiler can keep it in a register.
template <typename L>
bool feed(const L& line, bool want_connection, TimeCounts& tallies, PrefixCounts& prefix_counts) {
    if (want_connection) {
        count_connection(line, tallies);
    } else if (is_record_header(line)) {
        bump(tallies.totalCallers);
        return true;
    }
    // Every prefix test starts with eight blanks: record header and connection lines are
    // done with at one compare. The tests check the length themselves.
    if (word_at(line, 0) == eight_blanks) {
        prefix_counts.feed(line);
    }
    return false;
}

}  // namespace

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans) {
    TimeCounts time_counts;
    PrefixCounts prefix_counts(scans);
    bool want_connection = false;
    log.rewind();
    // Nearly every line is tested where it lies in the block, found with many others at
    // once; only the rare line that is not plain, or lies in the last bytes of a block, is
    // read into a Line.
    std::array<PlainLine, 64> lines;
    Line line;
    for (;;) {
        const std::size_t count = log.read_lines_in_place(lines);
        for (std::size_t i = 0; i < count; ++i) {
            want_connection = feed(lines[i], want_connection, time_counts, prefix_counts);
        }
        if (count == lines.size()) {
            continue;
        }
        if (!log.read_line(line)) {
            break;
        }
        want_connection = feed(line, want_connection, time_counts, prefix_counts);
    }
    time_counts.add_to(tallies);
    prefix_counts.add_to(tallies);
    if (log.failed()) {
        return ScanResult::read_error;
    }
    return want_connection ? ScanResult::ends_inside_record : ScanResult::ok;
}

}  // namespace tambrix
