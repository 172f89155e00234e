// Writes a callers log of a realistic mix to standard output or a file, fast enough to make
// a gigabyte in a few seconds:
//
//     gen_log SIZE_MIB [PATH [LAYOUT]]
//
// The records have the shapes a board writes: a record header line, the connection line
// with hour, date, node and rate, then eight-space activity lines (ANSI, bulletins read,
// doors executed, files moved, messages read, log off), every line ended by CR LF. The mix
// follows the example log in examples/ (about 39 bytes a line, one record in five lines),
// so the reader's and the scan's costs per byte are those of a real board's log. The output
// is the same for the same size: the generator is seeded with a constant. LAYOUT is
// "usual" (the default), "hour-first", the second mix of log_mix.h (connection lines from
// the hour on, LF endings, about 33 bytes a line), "hour-N" (the same with the hour at N,
// 0 to 9, after blanks), or a number: the layout drawn from that
// seed (LogLayout::drawn), a board of its own spacing, widths, fields and line ends.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_mix.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: gen_log SIZE_MIB [PATH [usual|hour-first|hour-N|SEED]]\n");
        return 2;
    }
    tambrix::bench::LogLayout layout = tambrix::bench::LogLayout::usual();
    if (argc == 4) {
        char* end = nullptr;
        const unsigned long seed = std::strtoul(argv[3], &end, 10);
        if (std::strcmp(argv[3], "hour-first") == 0) {
            layout = tambrix::bench::LogLayout::hour_first();
        } else if (std::strncmp(argv[3], "hour-", 5) == 0 && argv[3][5] >= '0' && argv[3][5] <= '9' &&
                   argv[3][6] == '\0') {
            layout = tambrix::bench::LogLayout::hour_at(static_cast<std::size_t>(argv[3][5] - '0'));
        } else if (*argv[3] != '\0' && *end == '\0') {
            layout = tambrix::bench::LogLayout::drawn(static_cast<std::uint32_t>(seed));
        } else if (std::strcmp(argv[3], "usual") != 0) {
            std::fprintf(stderr, "gen_log: the layout is usual, hour-first, hour-N or a seed\n");
            return 2;
        }
    }
    const long mib = std::strtol(argv[1], nullptr, 10);
    if (mib <= 0) {
        std::fprintf(stderr, "gen_log: size must be a positive number of MiB\n");
        return 2;
    }
    std::FILE* out = argc >= 3 ? std::fopen(argv[2], "wb") : stdout;
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const auto target = static_cast<std::uint64_t>(mib) << 20;
    tambrix::bench::LogMix mix(layout);
    std::string chunk;
    std::uint64_t written = 0;
    // Whole records only, so the log never ends inside one; it overshoots by one record.
    while (written < target) {
        chunk.clear();
        while (chunk.size() < (std::size_t{1} << 20) && written + chunk.size() < target) {
            mix.append_record(chunk);
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
            std::perror("gen_log");
            return 1;
        }
        written += chunk.size();
    }
    if (std::fclose(out) != 0) {
        std::perror("gen_log");
        return 1;
    }
    return 0;
}
