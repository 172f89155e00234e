#pragma once

// The one pass held to the rule book (scan/rules.h): a log counted by the pass under every
// way it can read it, each against the rules fed the log's lines one at a time. The
// differential tests and the reader's fuzz target both check through it, so that "the pass
// counts as the rules" is written once.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "log/callers_log.h"
#include "log/line_ends.h"
#include "scan/scans.h"
#include "scan/tallies.h"
#include "scan/window.h"
#include "system/files.h"

namespace tambrix::test {

// Every way of finding the ends of lines that this build and this processor can run, so
// that each is held to the same reads.
std::vector<LineSearch> line_searches();

// Block sizes that put a block's edge everywhere a line can have one, and the usual size.
std::vector<std::size_t> every_block_size();

// The ways one log is counted.
struct PassWays {
    ScanSet scans{.ansi = true, .bulletin = true, .door = true};
    Tallies start{};  // where the counters start, the same for the pass and the rules
    // Each pass without a window (nullopt) or with one; a window counts every scan.
    std::vector<std::optional<DateWindow>> windows{std::nullopt};
    std::vector<LineSearch> searches = line_searches();
    std::vector<std::size_t> block_sizes = every_block_size();
};

// The lines of the log `name` as the reader gives them, one at a time.
std::vector<Line> lines_of(Files& files, const std::string& name);

// What the rules count of `lines` under `window` (none: every record).
struct RulesCount {
    ScanResult result = ScanResult::ok;
    Tallies tallies;
    WindowFindings findings;
};
RulesCount count_by_rules(std::span<const Line> lines, const PassWays& ways, const std::optional<DateWindow>& window);

// One pass over `log` (from its start, as a pass reads) under `window`, with `ways`' scans and start, against
// the rules fed `lines`: how it counts otherwise, described; none when it agrees.
std::optional<std::string> pass_against_rules(CallersLog& log, std::span<const Line> lines, const PassWays& ways,
                                              const std::optional<DateWindow>& window);

// Passes over the log `name` in `files` for every window, search and block size of `ways`,
// each against the rules fed `lines` (the log's lines, as the reader or a model of it
// gives them). The first way whose pass counts otherwise, described; none when all agree.
std::optional<std::string> pass_against_rules(Files& files, const std::string& name, std::span<const Line> lines,
                                              const PassWays& ways = {});

}  // namespace tambrix::test
