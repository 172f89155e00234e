// Throughput of the callers log reader and of the one pass that feeds every scan, in bytes
// of log per second. The log is generated in memory with the realistic mix of log_mix.h
// and served through PosixFiles, so the figures are those of the code alone, without the
// kernel's copy out of the page cache (bench/run.sh measures the whole program for that).

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "log/callers_log.h"
#include "log_mix.h"
#include "memory_file.h"
#include "reader_internals.h"
#include "scan/scans.h"

namespace {

using tambrix::CallersLog;
using tambrix::PosixFiles;

using tambrix::test::MemoryFile;

std::string realistic_log(std::size_t bytes, tambrix::bench::Layout layout) {
    tambrix::bench::LogMix mix(layout);
    std::string text;
    text.reserve(bytes + 1024);
    while (text.size() < bytes) {
        mix.append_record(text);
    }
    return text;
}

// 64 MiB: far beyond the caches, as a real log is, and quick to make.
MemoryFile& shared_log(tambrix::bench::Layout layout = tambrix::bench::Layout::usual) {
    if (layout == tambrix::bench::Layout::hour_first) {
        static MemoryFile hour_first(realistic_log(std::size_t{64} << 20, layout));
        return hour_first;
    }
    static MemoryFile usual(realistic_log(std::size_t{64} << 20, layout));
    return usual;
}

// Opens the shared log for a benchmark; false, with the benchmark skipped, where it cannot.
bool opened(CallersLog& log, benchmark::State& state) {
    if (log.open("callers.log") == tambrix::OpenResult::ok) {
        return true;
    }
    state.SkipWithError("cannot open the log");
    return false;
}

// The line search that a benchmark argument of 0 (portable) or 1 (wide) names; none, with the
// benchmark skipped, where this processor cannot run the wide one.
std::optional<tambrix::LineSearch> search_named(benchmark::State& state, std::int64_t argument) {
    if (argument == 0) {
        return tambrix::LineSearch::portable;
    }
    if (!tambrix::line_ends::wide_usable()) {
        state.SkipWithError("no wide search on this processor");
        return std::nullopt;
    }
    return tambrix::LineSearch::wide;
}

const char* name_of(tambrix::LineSearch search) {
    return search == tambrix::LineSearch::wide ? "wide" : "portable";
}

void BM_ReadLines(benchmark::State& state) {
    MemoryFile& file = shared_log();
    CallersLog log(file, static_cast<std::size_t>(state.range(0)));
    if (!opened(log, state)) {
        return;
    }
    tambrix::Line line;
    for (auto _ : state) {
        log.rewind();
        long lines = 0;
        while (log.read_line(line)) {
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ReadLines)->Arg(4096)->Arg(64 << 10)->Arg(CallersLog::default_block_size)->Unit(benchmark::kMillisecond);

void BM_ReadLineBatches(benchmark::State& state) {
    MemoryFile& file = shared_log();
    CallersLog log(file);
    if (!opened(log, state)) {
        return;
    }
    std::vector<tambrix::Line> lines(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        log.rewind();
        std::size_t total = 0;
        for (std::size_t count = lines.size(); count == lines.size();) {
            count = tambrix::test::read_lines(log, lines);
            total += count;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ReadLineBatches)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The lines the one pass tests where they lie, and the rare ones it reads into a Line, with
// the portable search for line ends (0) or the wide one (1).
void BM_ReadLinesInPlace(benchmark::State& state) {
    const auto search = search_named(state, state.range(0));
    if (!search) {
        return;
    }
    MemoryFile& file = shared_log();
    CallersLog log(file, CallersLog::default_block_size, *search);
    if (!opened(log, state)) {
        return;
    }
    tambrix::PlainRun run;
    tambrix::Line line;
    for (auto _ : state) {
        log.rewind();
        std::size_t total = 0;
        for (;;) {
            const std::size_t count = log.read_lines_in_place(run);
            total += count;
            if (count == tambrix::PlainRun::most) {
                continue;
            }
            if (!log.read_line(line)) {
                break;
            }
            ++total;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
    state.SetLabel(name_of(*search));
}
BENCHMARK(BM_ReadLinesInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole pass, time scan only or every scan (first argument), with the portable search
// for line ends or the wide one (second), over the usual layout or the hour-first one
// (third: 0 or 1).
void BM_ScanLog(benchmark::State& state) {
    const auto search = search_named(state, state.range(1));
    if (!search) {
        return;
    }
    const bool hour_first = state.range(2) != 0;
    MemoryFile& file = shared_log(hour_first ? tambrix::bench::Layout::hour_first : tambrix::bench::Layout::usual);
    CallersLog log(file, CallersLog::default_block_size, *search);
    if (!opened(log, state)) {
        return;
    }
    const bool all = state.range(0) != 0;
    const tambrix::ScanSet scans{.ansi = all, .bulletin = all, .door = all};
    for (auto _ : state) {
        tambrix::Tallies tallies;
        benchmark::DoNotOptimize(tambrix::scan_log(log, tallies, scans));
        benchmark::DoNotOptimize(tallies);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
    state.SetLabel(std::string(all ? "time + ANSI + bulletin + door, " : "time only, ") + name_of(*search) +
                   (hour_first ? ", hour first" : ""));
}
BENCHMARK(BM_ScanLog)
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
