#include "scan/scans.h"

#include <climits>
#include <cstring>

#include "log/date_range.h"

namespace tambrix {

namespace {

void bump(int& counter) {
    if (counter < INT_MAX) {
        ++counter;
    }
}

bool prefix_is(const Line& line, const char* literal, int count) {
    return line.length >= count && std::memcmp(line.buffer, literal, static_cast<std::size_t>(count)) == 0;
}

}  // namespace

void TimeScan::feed(const Line& line) {
    if (want_connection_) {
        want_connection_ = false;
        read_connection(line);
        return;
    }
    if (prefix_is(line, "CALLER #", 8)) {
        bump(tallies_.totalCallers);
        want_connection_ = true;
    }
}

// Every '0', '1' or '2' the walk meets starts a reading, also after the first one.
void TimeScan::read_connection(const Line& line) {
    for (int i = 0;; ++i) {
        const signed char c = line.at(i);
        if (c == '\n' || c == '\0') {
            return;
        }
        if (c == '0' || c == '1' || c == '2') {
            reading(line, i);
        }
    }
}

// The hour, the node and the rate of one reading are counted independently.
void TimeScan::reading(const Line& line, int& i) {
    const int h = i;
    const int time = two_digit_value(line, h);
    if (time >= 0 && time <= 23) {
        bump(tallies_.timetally[static_cast<std::size_t>(time)]);
    }
    int node_at = h + 29;
    if (line.at(node_at) > '9') {
        node_at = h + 32;
    }
    const int node = line.at(node_at) - '0';
    if (node >= 0 && node <= 7) {
        bump(tallies_.nodetally[static_cast<std::size_t>(node)]);
    }
    const int baud = two_digit_value(line, node_at + 5);
    for (std::size_t r = 0; r < rate_codes.size(); ++r) {
        if (rate_codes[r] == baud) {
            bump(tallies_.baudtally[r]);
            break;
        }
    }
    i = node_at + 13;
}

bool is_ansi_line(const Line& line) {
    return prefix_is(line, "        ANSI", 12);
}
bool is_bulletin_line(const Line& line) {
    return prefix_is(line, "        Bulleti", 15);
}
bool is_door_line(const Line& line) {
    return prefix_is(line, "        Execute", 15);
}

int bulletin_number(const Line& line) {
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

ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans) {
    TimeScan time_scan(tallies);
    log.rewind();
    Line line;
    while (log.read_line(line)) {
        time_scan.feed(line);
        // Every prefix test needs a blank first; most lines of a log are not one.
        if (line.buffer[0] != ' ') {
            continue;
        }
        if (scans.ansi) {
            count_ansi(line, tallies);
        }
        if (scans.bulletin) {
            count_bulletin(line, tallies);
        }
        if (scans.door) {
            count_door(line, tallies);
        }
    }
    if (log.failed()) {
        return ScanResult::read_error;
    }
    return time_scan.inside_record() ? ScanResult::ends_inside_record : ScanResult::ok;
}

}  // namespace tambrix
