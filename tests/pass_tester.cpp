/*
 * Counts a log twice, once with scan_log over a CallersLog and once by feeding its lines singly to
 * TimeScan and the count functions, and reports the first point where the two disagree.
 * count_by_rules makes the expected RulesCount, and pass_against sets a single pass beside it.
 * Both sides must begin from the same start values and the same window, or their counters cannot
 * be compared. An empty optional means agreement, and a string says what differed.
 */
#include "pass_tester.h"

#include <sstream>

#include "scan/rules.h"
#include "scan/scans.h"

namespace tambrix::test {

namespace {

// The first field in which two counts differ, by name; empty when none does.
std::string differing_field(const Tallies& pass, const Tallies& rules) {
    // Fields are checked in a fixed order, so a difference here hides later ones, and a counter
    // without a check of its own can differ unnoticed.
    if (pass.totalCallers != rules.totalCallers) {
        return "totalCallers";
    }
    if (pass.timetally != rules.timetally) {
        return "timetally";
    }
    if (pass.nodetally != rules.nodetally) {
        return "nodetally";
    }
    if (pass.baudtally != rules.baudtally) {
        return "baudtally";
    }
    if (pass.ansicount != rules.ansicount) {
        return "ansicount";
    }
    if (pass.bull != rules.bull) {
        return "bull";
    }
    if (pass.biggestbull != rules.biggestbull) {
        return "biggestbull";
    }
    if (pass.doortally != rules.doortally) {
        return "doortally";
    }
    return {};
}

std::string way_of(const std::optional<DateWindow>& window, LineSearch search, std::size_t block_size) {
    std::ostringstream way;
    way << line_search_name(search) << " search, block size " << block_size;
    if (window) {
        // A side of the window left open prints as 0.
        way << ", window " << (window->since ? day_key(*window->since) : 0) << " to "
            << (window->until ? day_key(*window->until) : 0);
    }
    return way.str();
}

}  // namespace

std::vector<LineSearch> line_searches() {
    std::vector<LineSearch> searches{LineSearch::portable};
    // The portable search is in the list on every machine; the wide one joins only where it can
    // run, since calling it elsewhere could stop the test on an unknown instruction.
    if (line_ends::wide_usable()) {
        searches.push_back(LineSearch::wide);
    }
    return searches;
}

std::vector<std::size_t> every_block_size() {
    // Size 1 asks for an edge at every byte; 63 asks for edges at 63, 126, 189 and so on, which
    // drift against 64-byte steps.
    return {1, 63, 64, 81, 200, 4096, CallersLog::default_block_size};
}

std::vector<Line> lines_of(Files& files, const std::string& name) {
    CallersLog log(files);
    std::vector<Line> lines;
    // A log that does not open gives no lines, just as an empty one does, so the caller cannot
    // tell them apart from the result.
    if (log.open(current_folder, name) != OpenResult::ok) {
        return lines;
    }
    Line line;
    while (log.read_line(line)) {
        lines.push_back(line);
    }
    return lines;
}

RulesCount count_by_rules(std::span<const Line> lines, const PassWays& ways, const std::optional<DateWindow>& window) {
    RulesCount count{.result = ScanResult::ok, .tallies = ways.start, .findings = {}};
    std::optional<RecordWindow> record_window;
    // The window object is declared before time_scan and outlives it, and its findings are read
    // back after the last line.
    if (window) {
        record_window.emplace(*window);
    }
    TimeScan time_scan = record_window ? TimeScan(count.tallies, *record_window) : TimeScan(count.tallies);
    // A filtered pass feeds every scan.
    const ScanSet scans = window ? ScanSet{.ansi = true, .bulletin = true, .door = true} : ways.scans;
    for (const Line& line : lines) {
        // The line is fed first because it can itself change whether lines count; asking
        // counting() before would judge it by the line before it.
        time_scan.feed(line);
        if (!time_scan.counting()) {
            continue;
        }
        if (scans.ansi) {
            count_ansi(line, count.tallies);
        }
        if (scans.bulletin) {
            count_bulletin(line, count.tallies);
        }
        if (scans.door) {
            count_door(line, count.tallies);
        }
    }
    // Asked only after the last line: a log that stops partway through a record has its own
    // result, which the pass must report too.
    count.result = time_scan.inside_record() ? ScanResult::ends_inside_record : ScanResult::ok;
    if (record_window) {
        count.findings = record_window->findings();
    }
    return count;
}

namespace {

// One pass over `log` under `window` against what the rules counted under it.
std::optional<std::string> pass_against(CallersLog& log, const RulesCount& rules, const PassWays& ways,
                                        const std::optional<DateWindow>& window) {
    Tallies pass = ways.start;
    ExactTallies exact;
    std::optional<RecordWindow> pass_window;
    ScanResult result = ScanResult::ok;
    if (window) {
        pass_window.emplace(*window);
        // With a window the pass runs all three scans and ignores ways.scans, matching the choice
        // in count_by_rules.
        result = scan_log(log, pass, {.ansi = true, .bulletin = true, .door = true}, exact, *pass_window);
    } else {
        result = scan_log(log, pass, ways.scans);
    }
    if (result != rules.result) {
        return "the pass ended otherwise than the rules";
    }
    if (const std::string field = differing_field(pass, rules.tallies); !field.empty()) {
        return "the pass counted another " + field + " than the rules";
    }
    // Without a window, exact was never handed to the pass and pass_window is empty, so the checks
    // below must not be reached.
    if (!window) {
        return std::nullopt;
    }
    // The exact counts start at 0 whatever `start` holds.
    if (exact.totalCallers != static_cast<std::uint64_t>(rules.tallies.totalCallers - ways.start.totalCallers) ||
        exact.ansicount != static_cast<std::uint64_t>(rules.tallies.ansicount - ways.start.ansicount)) {
        // With a start of 5 callers and a rules' total of 8, the exact count must be 3.
        return "the pass's exact counts are not the rules' counts";
    }
    if (pass_window->findings() != rules.findings) {
        return "the pass found other dates than the rules";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> pass_against_rules(CallersLog& log, std::span<const Line> lines, const PassWays& ways,
                                              const std::optional<DateWindow>& window) {
    // The rules are counted afresh on each call, which suits a single pass; the overload below
    // counts them once per window and reuses them.
    return pass_against(log, count_by_rules(lines, ways, window), ways, window);
}

std::optional<std::string> pass_against_rules(Files& files, const std::string& name, std::span<const Line> lines,
                                              const PassWays& ways) {
    // An empty list of windows, searches or block sizes runs no pass and so returns agreement.
    for (const std::optional<DateWindow>& window : ways.windows) {
        // What the rules count does not depend on how the pass reads.
        const RulesCount rules = count_by_rules(lines, ways, window);
        for (const LineSearch search : ways.searches) {
            for (const std::size_t block_size : ways.block_sizes) {
                const std::string way = way_of(window, search, block_size);
                // Each way gets a reader of its own, so no position or end-of-file state carries
                // over from the pass before.
                CallersLog log(files, block_size, search);
                if (log.open(current_folder, name) != OpenResult::ok) {
                    // Reported as a difference, so that a missing log cannot look like agreement.
                    return way + ": the log did not open";
                }
                if (const std::optional<std::string> differs = pass_against(log, rules, ways, window)) {
                    return way + ": " + *differs;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace tambrix::test
