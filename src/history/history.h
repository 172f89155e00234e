#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "log/callers_log.h"
#include "scan/days.h"
#include "scan/tallies.h"
#include "scan/window.h"
#include "system/database_files.h"

namespace tambrix {

// What the history holds over a window: every tally summed over the calls dated inside (over
// every call, and the lines outside any record, when no window is given), and what the
// pages and the JSON say of them.
struct HistoryTotals {
    DayTallies days;  // every day held, and what no day holds
    ExactTallies exact;
    WindowFindings findings;          // the dates of the window's calls, and the undated ones left out
    std::uint64_t calls = 0;          // every call held, dated or not
    std::optional<WindowDate> first;  // the earliest and the latest dated call held
    std::optional<WindowDate> last;
    std::uint64_t logs = 0;  // the logs seen, each by its first call
};

// Why the history could not be used; the message names no file, the driver does.
struct HistoryError {
    std::string reason;
};

// The board's all-time calls: an SQLite database that every run adds to, in one transaction
// from open() to commit(), so that a run that stops anywhere leaves it as it was before the
// run or as it is after it. Each call is held once, by its content (history/calls.h), in
// the longest form any run saw; each log seen has a checkpoint, so that a run reads only
// what is new in it.
class History {
public:
    History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    ~History();  // without commit(), nothing of the run stays

    // Opens the database `name` of `folder` through `files`, or makes a new one there, and
    // begins the run's transaction, waiting for another run that holds it for up to
    // `wait`. A file that is not a history of ours, or one of a newer version, is refused
    // as it is. Without `files`, SQLite's own files open it at `path`.
    std::optional<HistoryError> open(DatabaseFiles* files, FolderId folder, const std::string& name,
                                     const std::string& path, std::chrono::milliseconds wait);
    // Whether the history held no call before this run.
    [[nodiscard]] bool was_new() const;
    // Adds the calls of `log` that the history does not hold yet, from the log's start, or
    // from its checkpoint when `can_seek` and the log still holds what the checkpoint saw.
    // `name` is how the sysop named it, kept beside the checkpoint.
    std::optional<HistoryError> add(CallersLog& log, const std::string& name, bool can_seek);
    // A log named between the last one added and the next could not be read: the lines
    // before the next one's first call are no rest of the last one's last call.
    void passed_over();
    // The totals over `window`, as they stand within the transaction; the days too, where
    // `by_day` (HistoryTotals::days is empty otherwise).
    std::optional<HistoryError> totals(const DateWindow& window, bool by_day, HistoryTotals& totals);
    std::optional<HistoryError> commit();

    // What a test or a sysop reads of the calls one log adds: how many bytes the last add()
    // read of its log.
    [[nodiscard]] std::int64_t bytes_read() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tambrix
