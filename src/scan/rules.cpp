// The scans' rules as plainly as they can be said, one line at a time and one character at
// a time; nothing here is shared with the one pass of scans.cpp, which states them again.

#include "scan/rules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "scan/dates.h"

namespace tambrix {

namespace {

// Every counter stops at the largest value it can hold.
void bump(int& counter) {
    if (counter < INT_MAX) {
        ++counter;
    }
}

// Counts `value` where the table has a place for it, and nowhere else.
template <std::size_t N>
void count_in(std::array<int, N>& table, int value) {
    if (value >= 0 && value < static_cast<int>(N)) {
        bump(table[static_cast<std::size_t>(value)]);
    }
}

// A line's kind is told by how it starts; a line that ends sooner is of no kind.
bool starts_with(const Line& line, std::string_view prefix) {
    return line.text().starts_with(prefix);
}

// A record header line starts "CALLER #"; the line after it is its connection line.
bool is_record_header(const Line& line) {
    return starts_with(line, "CALLER #");
}

// One reading of a connection line from position h: the hour in the two characters at h,
// the node's digit 29 on (32 on, where a character above '9' stands at 29), and the rate's
// code in the two characters 5 after the node. Each is counted where it has a place. The
// walk goes on 13 past the node. Positions past the end of the line read as 0.
int read_connection_at(const Line& line, int h, Tallies& tallies) {
    count_in(tallies.timetally, two_digit_value(line, h));
    int node = h + 29;
    if (line.at(node) > '9') {
        node += 3;
    }
    count_in(tallies.nodetally, line.at(node) - '0');
    const int code = two_digit_value(line, node + 5);
    const auto rate = std::find(rate_codes.begin(), rate_codes.end(), code);
    if (rate != rate_codes.end()) {
        bump(tallies.baudtally[static_cast<std::size_t>(rate - rate_codes.begin())]);
    }
    return node + 13;
}

// The walk over a connection line up to its newline or its end: every '0', '1' or '2' it
// meets starts a reading, the first one and every one after a reading too.
void count_connection(const Line& line, Tallies& tallies) {
    for (int i = 0; line.at(i) != '\n' && line.at(i) != '\0'; ++i) {
        const signed char c = line.at(i);
        if (c == '0' || c == '1' || c == '2') {
            i = read_connection_at(line, i, tallies);
        }
    }
}

}  // namespace

void TimeScan::feed(const Line& line) {
    if (want_connection_) {
        want_connection_ = false;
        count_connection(line, tallies_);
    } else if (is_record_header(line)) {
        bump(tallies_.totalCallers);
        want_connection_ = true;
    }
}

bool is_ansi_line(const Line& line) {
    return starts_with(line, "        ANSI");
}

bool is_bulletin_line(const Line& line) {
    return starts_with(line, "        Bulleti");
}

bool is_door_line(const Line& line) {
    return starts_with(line, "        Execute");
}

// As the C library reads a number: blanks skipped, a sign, then the digits there are.
int bulletin_number(const Line& line) {
    const char text[3] = {static_cast<char>(line.at(21)), static_cast<char>(line.at(22)), '\0'};
    return static_cast<int>(std::strtol(text, nullptr, 10));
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
    tallies.biggestbull = std::max(tallies.biggestbull, bulletin);
}

// The door's letter stands at 22; A to Z have a place.
void count_door(const Line& line, Tallies& tallies) {
    if (is_door_line(line)) {
        count_in(tallies.doortally, line.at(22) - 'A');
    }
}

}  // namespace tambrix
