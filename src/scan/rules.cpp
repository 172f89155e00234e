// The scans' rules as plainly as they can be said, one line at a time and one character at
// a time. The one pass of scans.cpp counts the lines that leave its fast kernel through
// these very functions; the kernel states the rules again, and nothing else does.

#include "scan/rules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "scan/call_tallies.h"
#include "scan/days.h"
#include "scan/pass_counts.h"

namespace tambrix {

namespace {

// A line's kind is told by how it starts, compared over exactly the prefix's length; a line
// that ends sooner is of no kind.
bool starts_with(const Line& line, std::string_view prefix) {
    return line.text().starts_with(prefix);
}

char upper_case(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The rate code's index in layout::rate_codes, or none.
int rate_index(int code) {
    const auto* const rate = std::find(layout::rate_codes.begin(), layout::rate_codes.end(), code);
    return rate == layout::rate_codes.end() ? -1 : static_cast<int>(rate - layout::rate_codes.begin());
}

// Every counter of the plain scans stops at the largest value it can hold.
void bump(int& counter) {
    if (counter < INT_MAX) {
        ++counter;
    }
}

// The plain scans' counter interface over Tallies.
struct TallyCounts {
    Tallies& tallies;

    void caller() { bump(tallies.totalCallers); }
    void hour(std::size_t h) { bump(tallies.timetally[h]); }
    void node(std::size_t n) { bump(tallies.nodetally[n]); }
    void rate(std::size_t r) { bump(tallies.baudtally[r]); }
    void ansi() { bump(tallies.ansicount); }
    void bulletin(std::size_t b) {
        bump(tallies.bull[b]);
        tallies.biggestbull = std::max(tallies.biggestbull, static_cast<int>(b));
    }
    void door(std::size_t d) { bump(tallies.doortally[d]); }
};

// A bulletin number the table cannot hold counts nowhere and is not the highest either.
template <typename Counts>
void count_bulletin_line(const Line& line, Counts& counts) {
    const int bulletin = bulletin_number(line);
    if (bulletin >= 0 && bulletin < 24) {
        counts.bulletin(static_cast<std::size_t>(bulletin));
    }
}

// The door's letter: A to Z have a place.
template <typename Counts>
void count_door_line(const Line& line, Counts& counts) {
    const int door = line.at(layout::door_letter_at) - 'A';
    if (door >= 0 && door < 26) {
        counts.door(static_cast<std::size_t>(door));
    }
}

// The place of the line's first '-', around which read_date and record_date read a date,
// where the month's two characters stand before it; none otherwise.
std::optional<int> date_dash(const Line& line) {
    const auto dash = line.text().find('-');
    if (dash == std::string_view::npos || dash < 2) {
        return std::nullopt;
    }
    return static_cast<int>(dash);
}

}  // namespace

bool is_record_header(const Line& line) {
    return starts_with(line, layout::record_header);
}

bool is_start_date_header(const Line& line) {
    return starts_with(line, layout::start_date_header);
}

bool is_end_date_header(const Line& line) {
    for (std::size_t i = 0; i < layout::record_header.size(); ++i) {
        if (upper_case(line.at(static_cast<int>(i))) != layout::record_header[i]) {
            return false;
        }
    }
    return true;
}

bool is_ansi_line(const Line& line) {
    return starts_with(line, layout::ansi_prefix);
}

bool is_bulletin_line(const Line& line) {
    return starts_with(line, layout::bulletin_prefix);
}

bool is_door_line(const Line& line) {
    return starts_with(line, layout::door_prefix);
}

int two_digit_value(const Line& line, int p) {
    return 10 * (line.at(p) - '0') + (line.at(p + 1) - '0');
}

// As the C library reads a number: blanks skipped, a sign, then the digits there are.
int bulletin_number(const Line& line) {
    const char text[3] = {static_cast<char>(line.at(layout::bulletin_tens_at)),
                          static_cast<char>(line.at(layout::bulletin_ones_at)), '\0'};
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

bool read_date(const Line& line, int& month, int& day, int& year) {
    const std::optional<int> dash = date_dash(line);
    if (!dash || *dash + 5 >= line.length) {
        return false;
    }
    const int d = *dash;
    month = two_digit_value(line, d - 2);
    day = two_digit_value(line, d + 1);
    year = two_digit_value(line, d + 4);
    return true;
}

std::optional<WindowDate> record_date(const Line& line) {
    const std::optional<int> dash = date_dash(line);
    if (!dash) {
        return std::nullopt;
    }
    const int d = *dash;
    for (const int place : {d - 2, d - 1, d + 1, d + 2, d + 4, d + 5}) {
        if (line.at(place) < '0' || line.at(place) > '9') {
            return std::nullopt;
        }
    }
    const int month = two_digit_value(line, d - 2);
    const int day = two_digit_value(line, d + 1);
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    return WindowDate{full_year(two_digit_value(line, d + 4)), month, day};
}

WindowFindings RecordWindow::findings() const {
    const auto date = [](std::uint32_t key) {
        return key == no_date ? std::nullopt : std::optional<WindowDate>(date_of_key(key));
    };
    return {undated_, date(first_inside_), date(last_inside_), date(first_dated_), date(last_dated_)};
}

// A record header line starts a record and the line after it is its connection line, even
// when that is a header line too: two header lines in a row are one record.
Records::Role Records::take(const Line& line) {
    if (expects_connection_) {
        expects_connection_ = false;
        return Role::connection;
    }
    if (is_record_header(line)) {
        expects_connection_ = true;
        return Role::header;
    }
    return Role::other;
}

// One reading of a connection line from position h: the hour in the two characters at h,
// the node's digit 29 on (32 on, where a character above '9' stands at 29), and the rate's
// code in the two characters 5 after the node. Each is counted where it has a place,
// independently of the others. Positions past the end of the line read as 0. Returns where
// the walk goes on, less its own step.
template <typename Counts>
int count_reading(const Line& line, int h, Counts& counts) {
    const int hour = two_digit_value(line, h);
    if (hour >= 0 && hour < 24) {
        counts.hour(static_cast<std::size_t>(hour));
    }
    int node_at = h + layout::node_from_hour;
    if (line.at(node_at) > '9') {
        node_at = h + layout::moved_node_from_hour;
    }
    const int node = line.at(node_at) - '0';
    if (node >= 0 && node < 8) {
        counts.node(static_cast<std::size_t>(node));
    }
    const int rate = rate_index(two_digit_value(line, node_at + layout::rate_from_node));
    if (rate >= 0) {
        counts.rate(static_cast<std::size_t>(rate));
    }
    return node_at + layout::walk_from_node;
}

// The walk over a connection line up to its newline or its end: every '0', '1' or '2' it
// meets starts a reading, the first one and every one after a reading too.
template <typename Counts>
void count_connection(const Line& line, Counts& counts) {
    for (int i = 0; line.at(i) != '\n' && line.at(i) != '\0'; ++i) {
        const signed char c = line.at(i);
        if (c == '0' || c == '1' || c == '2') {
            i = count_reading(line, i, counts);
        }
    }
}

// A line is of one kind at most: the prefixes differ within their first 9 characters.
template <typename Counts>
void count_activity(const Line& line, Counts& counts) {
    if (is_ansi_line(line)) {
        counts.ansi();
    } else if (is_bulletin_line(line)) {
        count_bulletin_line(line, counts);
    } else if (is_door_line(line)) {
        count_door_line(line, counts);
    }
}

// A header line counts a caller, its connection line the readings of its walk.
template <typename Counts>
Records::Role count_record_line(const Line& line, Records& records, Counts& counts) {
    const Records::Role role = records.take(line);
    if (role == Records::Role::header) {
        counts.caller();
    } else if (role == Records::Role::connection) {
        count_connection(line, counts);
    }
    return role;
}

// Activity lines count wherever they stand, a connection line too.
template <typename Counts>
Records::Role count_line(const Line& line, Records& records, Counts& counts) {
    count_activity(line, counts);
    return count_record_line(line, records, counts);
}

// A record that counts has its caller counted at its connection line, where its date says
// so, rather than at its header line.
template <typename Counts>
Records::Role count_record_line(const Line& line, Records& records, RecordWindow& window, Counts& counts) {
    const Records::Role role = records.take(line);
    if (role == Records::Role::header) {
        window.leave();
    } else if (role == Records::Role::connection && window.admit(record_date(line))) {
        counts.caller();
        count_connection(line, counts);
    }
    return role;
}

template <typename Counts>
Records::Role count_line(const Line& line, Records& records, RecordWindow& window, Counts& counts) {
    const Records::Role role = count_record_line(line, records, window, counts);
    if (window.counting()) {
        count_activity(line, counts);
    }
    return role;
}

template int count_reading(const Line&, int, PassCounts&);
template void count_connection(const Line&, PassCounts&);
template void count_activity(const Line&, PassCounts&);
template Records::Role count_record_line(const Line&, Records&, PassCounts&);
template Records::Role count_line(const Line&, Records&, PassCounts&);
template Records::Role count_line(const Line&, Records&, RecordWindow&, PassCounts&);
template void count_connection(const Line&, DayCounts&);
template void count_activity(const Line&, DayCounts&);
template Records::Role count_line(const Line&, Records&, CallTallies&);

void TimeScan::feed(const Line& line) {
    TallyCounts counts{tallies_};
    if (window_ == nullptr) {
        count_record_line(line, records_, counts);
    } else {
        count_record_line(line, records_, *window_, counts);
    }
}

void count_ansi(const Line& line, Tallies& tallies) {
    if (is_ansi_line(line)) {
        TallyCounts{tallies}.ansi();
    }
}

void count_bulletin(const Line& line, Tallies& tallies) {
    if (is_bulletin_line(line)) {
        TallyCounts counts{tallies};
        count_bulletin_line(line, counts);
    }
}

void count_door(const Line& line, Tallies& tallies) {
    if (is_door_line(line)) {
        TallyCounts counts{tallies};
        count_door_line(line, counts);
    }
}

}  // namespace tambrix
