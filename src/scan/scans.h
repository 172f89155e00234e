#pragma once

#include "log/callers_log.h"
#include "scan/tallies.h"

namespace tambrix {

// Which of the prefix-count scans a pass feeds besides the time scan.
struct ScanSet {
    bool ansi = false;
    bool bulletin = false;
    bool door = false;
};

enum class ScanResult { ok, ends_inside_record, read_error };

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

// One pass from the start of the log feeding the time scan and the prefix-count scans
// asked for: every scan sees every line, exactly as if each had its own pass.
ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans);
// The same, with the exact counts of every section as well.
ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact);

}  // namespace tambrix
