#pragma once

// The realistic callers log of the benchmarks, one record at a time. Shared by the log
// generator of bench/run.sh and the throughput benchmarks so both measure the same text.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tambrix::bench {

// How a board lays out its log. Every board writes the same rules (the header line, the
// connection line's node and rate at their offsets from the hour, the activity lines'
// prefixes and the places of their number and letter), but each with its own spacing, widths
// and line ends. The usual layout is the example log's: CR LF, the hour of a connection line
// at position 2, a caller's city in the record header line. The hour-first one is a board
// that writes its connection lines from the hour on, with the node and the rate at the same
// offsets from it, ends lines with LF alone and leaves the city out: about 33 bytes a line
// against 38. drawn() makes one of many more, from a seed.
struct LogLayout {
    std::string eol = "\r\n";
    bool city = true;  // " from CITY" on the record header line
    // Connection line: `lead` (no '0' to '2' and no '-', so that the hour is the first of
    // those digits and the date holds the first '-'), "HH:MM", then the fields up to the
    // node digit 29 characters after the hour, or 32 with a letter at 29 where `moved_node`.
    std::string lead = "  ";
    std::string before_date = "  ";  // between the time and a date before the node
    bool date_before_node = true;    // else the date stands after the rate
    std::string node_word = "Node number ";
    bool moved_node = false;
    std::string rate_gap = "  @ ";  // the 4 characters from the node digit to the rate
    std::string rate_unit = " baud";
    std::string after_rate = " ";  // before a date after the rate
    // Activity lines: the number at 21 and 22, the letter at 22.
    std::string ansi_text = " graphics";
    std::string bulletin_lead = "        Bulletin no. ";  // 21 characters
    char bulletin_pad = '0';                              // before a number under 10: '0', ' ', or none (0)
    std::string bulletin_tail = " read";
    std::string door_lead = "        Executed door ";  // 22 characters
    bool door_name = true;                             // " (Star Traders)" after the letter

    static LogLayout usual() { return {}; }
    static LogLayout hour_first() {
        LogLayout layout;
        layout.eol = "\n";
        layout.city = false;
        layout.lead = "";
        return layout;
    }
    // Hour-first with the hour moved to `place` by blanks before it: the kernel has a path of
    // its own for the hour at 0 and at 2, and the one for any other place is measured at 4.
    static LogLayout hour_at(std::size_t place) {
        LogLayout layout = hour_first();
        layout.lead = std::string(place, ' ');
        return layout;
    }
    // A layout drawn from `seed`: where the hour stands and what precedes it, the spacing
    // and words of the connection line, where its date stands, the node's place, the line
    // ends, the city, and the shapes of the activity lines, each with the same odds.
    static LogLayout drawn(std::uint32_t seed) {
        std::uint32_t state = seed * 2654435761U + 0x9E3779B9U;
        const auto pick = [&state](std::uint32_t n) {
            state ^= state << 13U;
            state ^= state >> 17U;
            state ^= state << 5U;
            return state % n;
        };
        const auto one_of = [&pick](std::initializer_list<std::string_view> options) {
            return std::string(options.begin()[pick(static_cast<std::uint32_t>(options.size()))]);
        };
        LogLayout layout;
        layout.eol = pick(2) == 0 ? "\r\n" : "\n";
        layout.city = pick(2) == 0;
        layout.lead = one_of({"", " ", "  ", "   ", "At ", "  at ", "Time ", "    "});
        layout.before_date = one_of({" ", "  ", "   ", " on "});
        layout.date_before_node = pick(2) == 0;
        layout.moved_node = pick(3) == 0;
        layout.node_word = layout.moved_node ? one_of({"Node: ", "Line: ", "node  ", "Port: "})
                                             : one_of({"Node number ", "Node ", "node #", "Line ", "on node "});
        layout.rate_gap = one_of({"  @ ", " at ", ", @ ", "    ", " @  "});
        layout.rate_unit = one_of({" baud", " bps", "", " BPS"});
        layout.after_rate = one_of({" ", "  ", "  on "});
        layout.ansi_text = one_of({" graphics", "", " color", " detected"});
        layout.bulletin_lead = one_of({"        Bulletin no. ", "        Bulletin read", "        Bulletin #   "});
        layout.bulletin_pad = "0 \0"[pick(3)];
        layout.bulletin_tail = one_of({" read", "", " (read)"});
        layout.door_lead = one_of({"        Executed door ", "        Execute  door ", "        Executed #    "});
        layout.door_name = pick(2) == 0;
        return layout;
    }
};

// The two named layouts of the benchmarks.
enum class Layout { usual, hour_first };

class LogMix {
public:
    explicit LogMix(Layout layout = Layout::usual)
        : layout_(layout == Layout::usual ? LogLayout::usual() : LogLayout::hour_first()) {}
    explicit LogMix(LogLayout layout) : layout_(std::move(layout)) {}

    // Appends one whole record.
    void append_record(std::string& out) {
        const std::string_view eol = layout_.eol;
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
        if (layout_.city) {
            out += " from ";
            out += city;
        }
        out += eol;

        out += layout_.lead;
        const std::size_t hour_at = out.size();
        append_two(out, hour);
        out += ':';
        append_two(out, minute);
        if (layout_.date_before_node) {
            out += layout_.before_date;
            append_date(out);
        }
        // The node word ends right before the node digit's place, cut at its front where the
        // fields before it leave less room.
        const std::size_t node_at = hour_at + (layout_.moved_node ? 32 : 29);
        const std::size_t room = node_at - out.size() - 1;
        const std::string_view word = std::string_view(layout_.node_word)
                                          .substr(layout_.node_word.size() - std::min(room, layout_.node_word.size()));
        out.resize(node_at - word.size(), ' ');
        out += word;
        out += static_cast<char>('1' + pick(node_weights));
        out += layout_.rate_gap;
        out += rate_names[pick(rate_weights)];
        out += layout_.rate_unit;
        if (!layout_.date_before_node) {
            out += layout_.after_rate;
            append_date(out);
        }
        out += eol;

        // Per record, as in the example log: ANSI 62 %, bulletins 68 %, doors 49 %,
        // messages 24 %, downloads 12 %, uploads 5 %, pages 2 %, then always the log off.
        if (chance(62)) {
            out += "        ANSI";
            out += layout_.ansi_text;
            out += eol;
        }
        for (std::uint32_t n = repeat(68); n > 0; --n) {
            out += layout_.bulletin_lead;
            const std::uint32_t number = bulletins[next() % bulletins.size()];
            if (number >= 10) {
                append_two(out, number);
            } else {
                if (layout_.bulletin_pad != 0) {
                    out += layout_.bulletin_pad;
                }
                out += static_cast<char>('0' + number);
            }
            out += layout_.bulletin_tail;
            out += eol;
        }
        for (std::uint32_t n = repeat(49); n > 0; --n) {
            const auto& door = doors[next() % doors.size()];
            out += layout_.door_lead;
            out += door[0];
            if (layout_.door_name) {
                out += " (";
                out += door.substr(2);
                out += ')';
            }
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
    void append_date(std::string& out) const {
        append_two(out, month_);
        out += '-';
        append_two(out, day_);
        out += '-';
        append_two(out, year_);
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

    LogLayout layout_;
    std::uint32_t state_ = 1993;
    std::uint32_t serial_ = 10233;
    std::uint32_t month_ = 3;
    std::uint32_t day_ = 1;
    std::uint32_t year_ = 93;
};

}  // namespace tambrix::bench
