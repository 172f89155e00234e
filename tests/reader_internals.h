#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include "log/callers_log.h"

namespace tambrix {

// What only tests, fuzz targets and benchmarks look at of a reader.
struct ReaderInternals {
    // Set by the read that runs out of text; cleared by every repositioning.
    [[nodiscard]] static bool eof(const CallersLog& log) { return log.eof_; }
};

namespace test {

// Reads up to lines.size() lines into `lines`, exactly as that many read_line calls would,
// and returns how many it read: fewer only where the text ends or a read fails. Plain lines
// come from the in-place search and are copied out, the rest from read_line, so that both
// ways of reading are held to the same lines.
inline std::size_t read_lines(CallersLog& log, std::span<Line> lines) {
    std::size_t count = 0;
    while (count < lines.size()) {
        PlainRun run;
        const std::size_t wanted = std::min(lines.size() - count, PlainRun::most);
        const std::size_t plain = log.read_lines_in_place(run, wanted);
        for (std::size_t i = 0; i < plain; ++i) {
            // The bytes past the terminating zero are whatever followed in the file; length
            // and at() keep them out of every test.
            const PlainLine found = run.line(i);
            Line& line = lines[count + i];
            const auto stored = static_cast<std::size_t>(found.length);
            std::memcpy(line.buffer, found.data, Line::capacity);
            line.buffer[stored - 1] = '\n';
            line.buffer[stored] = '\0';
            line.length = found.length;
        }
        count += plain;
        if (plain == wanted) {
            continue;
        }
        // Whatever stopped the run (a long line, a NUL, a lone CR, the end of the block or
        // of the text), one read the ordinary way gets past it.
        if (!log.read_line(lines[count])) {
            break;
        }
        ++count;
    }
    return count;
}

}  // namespace test
}  // namespace tambrix
