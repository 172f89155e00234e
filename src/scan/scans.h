#pragma once

#include "log/callers_log.h"
#include "scan/rules.h"
#include "scan/tallies.h"

namespace tambrix {

enum class ScanResult { ok, ends_inside_record, read_error };

// One pass from the start of the log feeding the time scan and the prefix-count scans
// asked for: every scan sees every line, exactly as if each had its own pass.
ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans);
// The same, with the exact counts of every section as well.
ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact);
// The same, counting only the records that `window` lets count; what it found of their dates
// is in window.findings().
ScanResult scan_log(CallersLog& log, Tallies& tallies, ScanSet scans, ExactTallies& exact, RecordWindow& window);

}  // namespace tambrix
