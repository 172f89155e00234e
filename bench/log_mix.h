#pragma once

// The realistic callers log of the benchmarks, one record at a time. Shared by the log
// generator of bench/run.sh and the throughput benchmarks so both measure the same text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tambrix::bench {

// The two layouts the benchmarks measure. The usual one is the example log's: CR LF, the
// hour of a connection line at position 2, a caller's city in the record header line. The
// hour-first one is a board that writes its connection lines from the hour on, with the
// node and the rate at the same offsets from it, ends lines with LF alone and leaves the
// city out: about 33 bytes a line against 38, and no connection line where the pass's
// reading at fixed places expects it.
enum class Layout { usual, hour_first };

class LogMix {
public:
    explicit LogMix(Layout layout = Layout::usual) : layout_(layout) {}

    // Appends one whole record.
    void append_record(std::string& out) {
        const std::string_view eol = layout_ == Layout::usual ? "\r\n" : "\n";
        ++serial_;
        if (serial_ % 170 == 0) {
            next_day();
        }
        const std::uint32_t hour = pick_hour();
        const std::uint32_t minute = next() % 60;

        out += "CALLER # ";
        append_number(out, serial_);
        out += "  ";
        out += first_names[next() % first_names.size()];
        out += ' ';
        out += last_names[next() % last_names.size()];
        const std::string_view city = cities[next() % cities.size()];
        if (layout_ == Layout::usual) {
            out += " from ";
            out += city;
        }
        out += eol;

        if (layout_ == Layout::usual) {
            out += "  ";
        }
        append_two(out, hour);
        out += ':';
        append_two(out, minute);
        out += "  ";
        append_two(out, month_);
        out += '-';
        append_two(out, day_);
        out += '-';
        append_two(out, year_);
        out += "  Node number ";
        out += static_cast<char>('1' + pick(node_weights));
        out += "  @ ";
        out += rate_names[pick(rate_weights)];
        out += " baud";
        out += eol;

        // Per record, as in the example log: ANSI 62 %, bulletins 68 %, doors 49 %,
        // messages 24 %, downloads 12 %, uploads 5 %, pages 2 %, then always the log off.
        if (chance(62)) {
            out += "        ANSI graphics";
            out += eol;
        }
        for (std::uint32_t n = repeat(68); n > 0; --n) {
            out += "        Bulletin no. ";
            append_two(out, bulletins[next() % bulletins.size()]);
            out += " read";
            out += eol;
        }
        for (std::uint32_t n = repeat(49); n > 0; --n) {
            const auto& door = doors[next() % doors.size()];
            out += "        Executed door ";
            out += door[0];
            out += " (";
            out += door.substr(2);
            out += ')';
            out += eol;
        }
        if (chance(24)) {
            out += "        Read ";
            append_number(out, 1 + next() % 60);
            out += " messages in conference ";
            append_number(out, 1 + next() % 9);
            out += eol;
        }
        if (chance(12)) {
            out += "        Downloaded ";
            out += files[next() % files.size()];
            out += " (";
            append_number(out, 1000 + next() % 400000);
            out += " bytes)";
            out += eol;
        }
        if (chance(5)) {
            out += "        Uploaded ";
            out += files[next() % files.size()];
            out += " (";
            append_number(out, 1000 + next() % 90000);
            out += " bytes)";
            out += eol;
        }
        if (chance(2)) {
            out += "        Paged sysop";
            out += eol;
        }
        out += "        Logged off at ";
        append_two(out, (hour + (minute + 20) / 60) % 24);
        out += ':';
        append_two(out, (minute + 20) % 60);
        out += eol;
    }

private:
    static constexpr std::array<std::string_view, 16> first_names = {
        "ALICE", "BOB",  "CAROL", "DAVID", "EDNA",  "FRANK", "GLORIA", "HENRY",
        "IRENE", "JACK", "KAREN", "OSCAR", "PETER", "TINA",  "WALTER", "BRENDA"};
    static constexpr std::array<std::string_view, 8> last_names = {"MERRIWEATHER", "THORNTON", "ZIMMERMAN", "JABLONSKI",
                                                                   "HUTCHINSON",   "LANGSTON", "KOWALSKI",  "SMITH"};
    static constexpr std::array<std::string_view, 6> cities = {"SPRINGFIELD, IL", "CHAMPAIGN, IL",    "DECATUR, IL",
                                                               "BLOOMINGTON, IL", "INDIANAPOLIS, IN", "PEORIA, IL"};
    static constexpr std::array<std::string_view, 7> rate_names = {"300",   "1200",  "2400", "9600",
                                                                   "19200", "38400", "14400"};
    static constexpr std::array<std::uint32_t, 7> rate_weights = {3, 11, 36, 25, 16, 5, 4};
    static constexpr std::array<std::uint32_t, 4> node_weights = {40, 27, 20, 13};
    static constexpr std::array<std::uint32_t, 16> bulletins = {1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
    static constexpr std::array<std::string_view, 8> doors = {
        "A Star Traders",  "C Dungeon Depths", "D Word Duel",   "F Galactic Merchant",
        "J Jackpot Poker", "M Mystic Oracle",  "P Pirate Cove", "T Tank Battle"};
    static constexpr std::array<std::string_view, 6> files = {"MODEMS.TXT", "POEMS.TXT",   "GAMES.ZIP",
                                                              "PKZ110.EXE", "BBSLIST.TXT", "QMODEM.ZIP"};
    // Calls per hour of day: quiet mornings, a peak at nine in the evening.
    static constexpr std::array<std::uint32_t, 24> hour_weights = {30, 22, 15, 11, 10, 10, 12, 16, 20, 22,  24, 26,
                                                                   30, 28, 26, 30, 38, 46, 54, 66, 76, 110, 74, 48};

    // xorshift32: plenty for a text mix, and the same output everywhere.
    std::uint32_t next() {
        state_ ^= state_ << 13U;
        state_ ^= state_ >> 17U;
        state_ ^= state_ << 5U;
        return state_;
    }
    bool chance(std::uint32_t percent) { return next() % 100 < percent; }
    // A number of events averaging `percent` / 100 per record: mostly 0 or 1, at most 3
    // (a first one at 72 % of the rate, each further one at 30 %).
    std::uint32_t repeat(std::uint32_t percent) {
        std::uint32_t n = 0;
        while (n < 3 && chance(n == 0 ? percent * 72 / 100 : 30)) {
            ++n;
        }
        return n;
    }
    template <std::size_t N>
    std::uint32_t pick(const std::array<std::uint32_t, N>& weights) {
        std::uint32_t total = 0;
        for (const auto w : weights) {
            total += w;
        }
        std::uint32_t r = next() % total;
        for (std::uint32_t i = 0; i < N; ++i) {
            if (r < weights[i]) {
                return i;
            }
            r -= weights[i];
        }
        return 0;
    }
    std::uint32_t pick_hour() { return pick(hour_weights); }
    void next_day() {
        if (++day_ > 28) {
            day_ = 1;
            if (++month_ > 12) {
                month_ = 1;
                year_ = year_ == 99 ? 90 : year_ + 1;
            }
        }
    }
    static void append_two(std::string& out, std::uint32_t value) {
        out += static_cast<char>('0' + value / 10 % 10);
        out += static_cast<char>('0' + value % 10);
    }
    static void append_number(std::string& out, std::uint32_t value) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            out += digits[--n];
        }
    }

    Layout layout_;
    std::uint32_t state_ = 1993;
    std::uint32_t serial_ = 10233;
    std::uint32_t month_ = 3;
    std::uint32_t day_ = 1;
    std::uint32_t year_ = 93;
};

}  // namespace tambrix::bench
