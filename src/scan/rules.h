#pragma once

#include "log/callers_log.h"
#include "scan/tallies.h"

namespace tambrix {

// The scans' rules, one line at a time. The one pass over the log (scan_log) counts by the
// same rules, written again for speed; these are the plain statement that the differential
// tests and the fuzz targets hold it to.

// Record header lines, connection lines and what is read from them.
class TimeScan {
public:
    explicit TimeScan(Tallies& tallies) : tallies_(tallies) {}
    void feed(const Line& line);
    // The last line fed was a record header line: the log ended inside a record.
    [[nodiscard]] bool inside_record() const { return want_connection_; }

private:
    Tallies& tallies_;
    bool want_connection_ = false;
};

bool is_ansi_line(const Line& line);
bool is_bulletin_line(const Line& line);
bool is_door_line(const Line& line);
// The number in positions 21 and 22 alone, read as a decimal integer.
int bulletin_number(const Line& line);

void count_ansi(const Line& line, Tallies& tallies);
void count_bulletin(const Line& line, Tallies& tallies);
void count_door(const Line& line, Tallies& tallies);

}  // namespace tambrix
