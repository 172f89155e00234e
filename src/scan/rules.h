#pragma once

// The rule book of the scans: the layout of the log's lines and every rule that counts from
// them, each stated once, plainly, one line at a time. The one pass (scans.cpp) states them
// once more in its fast kernel, for the lines it tests where they lie in the reader's block;
// every line it cannot take that way it hands to these rules. The differential tests and the
// fuzz targets hold the kernel to the rules; the fixture tests of the scans hold the places
// below to the log itself, since the kernel reads at these same places.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "log/callers_log.h"
#include "scan/tallies.h"
#include "scan/window.h"

namespace tambrix {

namespace layout {

// Positions in a line count from 0 at its first character.

// A record is its header line, the connection line right after it, and the lines up to the
// next header line. Three readers of the log find header lines, each by a test of its own,
// and they have always disagreed on lines that begin with "CALLER" but not "CALLER #" in
// capitals; each keeps its own, so that no log counts differently from before:
// - the caller count and the record state of every scan: "CALLER #", 8 characters, exact
//   case (is_record_header);
// - the start date: the first line that begins "CALLER", 6 characters, exact case, whatever
//   follows (is_start_date_header);
// - the end date: "CALLER #" without regard to the case of ASCII letters
//   (is_end_date_header).
inline constexpr std::string_view record_header = "CALLER #";
inline constexpr std::string_view start_date_header = "CALLER";

// Activity lines: eight blanks, then the start of a word, compared over exactly these
// characters (the blank after ANSI, the n of Bulletin and the d of Executed are not).
inline constexpr std::string_view ansi_prefix = "        ANSI";
inline constexpr std::string_view bulletin_prefix = "        Bulleti";
inline constexpr std::string_view door_prefix = "        Execute";

// The bulletin number is the text of these two positions alone; the door letter stands at
// the second of them.
inline constexpr int bulletin_tens_at = 21;
inline constexpr int bulletin_ones_at = 22;
inline constexpr int door_letter_at = 22;

// A reading of a connection line, from the place h of its hour's first digit: the node's
// digit at h + 29, or at h + 32 where the character at h + 29 is above '9'; the rate code in
// the two characters 5 after the node; the walk goes on 13 after the node, plus its own step.
inline constexpr int node_from_hour = 29;
inline constexpr int moved_node_from_hour = 32;
inline constexpr int rate_from_node = 5;
inline constexpr int walk_from_node = 13;
// The farthest a reading looks past its hour: the rate's second digit after a moved node.
inline constexpr int reading_reach = moved_node_from_hour + rate_from_node + 1;

// The rate codes of the connection line, in the order of Tallies::baudtally.
inline constexpr std::array<int, 6> rate_codes = {30, 12, 24, 96, 19, 38};

}  // namespace layout

// The record header tests of the layout above, and who uses which.
bool is_record_header(const Line& line);
bool is_start_date_header(const Line& line);
bool is_end_date_header(const Line& line);

bool is_ansi_line(const Line& line);
bool is_bulletin_line(const Line& line);
bool is_door_line(const Line& line);

// The two-digit value at positions p and p + 1, from signed 8-bit character codes and with
// no test that they are digits: the arithmetic the reports have always used.
int two_digit_value(const Line& line, int p);
// The number in positions 21 and 22 alone, read as a decimal integer.
int bulletin_number(const Line& line);
// Month, day and year around the first '-' of a connection line; false when the line is
// too short to hold them.
bool read_date(const Line& line, int& month, int& day, int& year);
// The date of a record, read from its connection line for --since and --until: the same
// places as read_date (the month in the two characters before the line's first '-', the day
// in the two after it, the year in the two after the next), but taken as written and only
// where it is a date: none where there is no '-' with two characters before it, any of the
// six is no digit (a place past the end of the line is none), the month is outside 1 to 12
// or the day outside 1 to 31.
std::optional<WindowDate> record_date(const Line& line);

// Where the scans stand in the records of the log: whether the next line is a connection
// line. Every pass takes every line through it, in order, so that a count per record (or a
// choice of the records that count) sees the same boundaries in every pass.
class Records {
public:
    enum class Role {
        header,      // a record header line: a record begins
        connection,  // the line right after a header line, whatever it holds
        other,       // any other line, inside a record or before the first
    };

    Records() = default;
    explicit Records(bool expects_connection) : expects_connection_(expects_connection) {}

    Role take(const Line& line);
    // The last line taken was a record header line: the log ended inside a record.
    [[nodiscard]] bool expects_connection() const { return expects_connection_; }

private:
    bool expects_connection_ = false;
};

// Which records a filtered run counts: a record counts when the date on its connection line
// is inside the window, and every line of it counts then, its header line too; lines before
// the first record count nowhere. Every pass of a filtered run takes each record's date
// through it, in order, and notes what WindowFindings holds.
class RecordWindow {
public:
    // A record's date as the window compares it: day_key of record_date, or none.
    static constexpr std::uint32_t no_date = 0;

    explicit RecordWindow(const DateWindow& window)
        : first_(std::max<std::uint32_t>(window.first_key(), 1)), last_(window.last_key()) {}

    // Whether a record with this date counts: one with a date inside.
    [[nodiscard]] bool lets_count(std::uint32_t key) const { return key >= first_ && key <= last_; }
    // At a record's connection line, with its date: whether the record counts.
    bool admit(std::uint32_t key) {
        counting_ = lets_count(key);
        if (key == no_date) {
            ++undated_;
            return false;
        }
        first_dated_ = first_dated_ == no_date ? key : first_dated_;
        last_dated_ = key;
        if (counting_) {
            first_inside_ = first_inside_ == no_date ? key : first_inside_;
            last_inside_ = key;
        }
        return counting_;
    }
    bool admit(const std::optional<WindowDate>& date) { return admit(date ? day_key(*date) : no_date); }
    // At a record header line: whether its record counts is not known before its connection line.
    void leave() { counting_ = false; }
    // Whether the lines from here on count, until the next record header line.
    [[nodiscard]] bool counting() const { return counting_; }
    [[nodiscard]] WindowFindings findings() const;

private:
    std::uint32_t first_;
    std::uint32_t last_;
    std::uint64_t undated_ = 0;
    std::uint32_t first_dated_ = no_date;
    std::uint32_t last_dated_ = no_date;
    std::uint32_t first_inside_ = no_date;
    std::uint32_t last_inside_ = no_date;
    bool counting_ = false;
};

// What a line counts, for a counter type of the pass or of the plain scans. Each rule below
// finds the place a value has in its table, or none; a counter type only counts at a place:
//   caller()            a record header line
//   hour(h)             0 to 23
//   node(n)             0 to 7
//   rate(r)             the index of the rate code in layout::rate_codes
//   ansi()              an ANSI line
//   bulletin(b)         0 to 23
//   door(d)             the door letter less 'A', 0 to 25
// Instantiated in rules.cpp for the counters that use them.

// One reading of a connection line at h, the place of a '0', '1' or '2' that its walk meets:
// where the walk goes on, less its own step.
template <typename Counts>
int count_reading(const Line& line, int h, Counts& counts);
// The walk over a connection line: every reading it makes.
template <typename Counts>
void count_connection(const Line& line, Counts& counts);
// An ANSI, bulletin or door line, wherever it stands in the log.
template <typename Counts>
void count_activity(const Line& line, Counts& counts);
// What one line counts in the time scan, where it stands in `records`; the line's role.
template <typename Counts>
Records::Role count_record_line(const Line& line, Records& records, Counts& counts);
// Everything one line counts, in every scan, where it stands in `records`; the line's role.
template <typename Counts>
Records::Role count_line(const Line& line, Records& records, Counts& counts);
// The same two in a filtered run: only in the records that `window` lets count, the caller
// at its connection line, once its date is known.
template <typename Counts>
Records::Role count_record_line(const Line& line, Records& records, RecordWindow& window, Counts& counts);
template <typename Counts>
Records::Role count_line(const Line& line, Records& records, RecordWindow& window, Counts& counts);

// The plain scans over Tallies, one line at a time, that the tests hold the pass to: every
// counter stops at the largest value it can hold.

// Record header lines, connection lines and what is read from them.
class TimeScan {
public:
    // Every record counts, and every line for the other scans.
    explicit TimeScan(Tallies& tallies) : tallies_(tallies) {}
    // Only the records that `window` lets count.
    TimeScan(Tallies& tallies, RecordWindow& window) : tallies_(tallies), window_(&window) {}
    void feed(const Line& line);
    // The last line fed was a record header line: the log ended inside a record.
    [[nodiscard]] bool inside_record() const { return records_.expects_connection(); }
    // Whether the last line fed counts for the other scans.
    [[nodiscard]] bool counting() const { return window_ == nullptr || window_->counting(); }

private:
    Tallies& tallies_;
    RecordWindow* window_ = nullptr;
    Records records_;
};

void count_ansi(const Line& line, Tallies& tallies);
void count_bulletin(const Line& line, Tallies& tallies);
void count_door(const Line& line, Tallies& tallies);

}  // namespace tambrix
