// The one pass against the rules applied one line at a time (scan/rules.h, through
// pass_tester.h), over random logs full of near misses: prefixes with a
// blank too few or too many, letters in the wrong case, lines cut right before the
// positions read, bulletin numbers with blanks, signs and letters, door letters outside A
// to Z, NULs.
// Counters that start close to their limit must stop there in both.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "log/callers_log.h"
#include "log_mix.h"
#include "memory_files.h"
#include "pass_tester.h"
#include "scan/days.h"
#include "scan/rules.h"
#include "scan/scans.h"

namespace tambrix::test {
namespace {

std::string random_line(std::mt19937& random) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    static constexpr std::string_view starts[] = {
        "        ANSI graphics",
        "        ANSIX",
        "       ANSI",
        "         ANSI",
        "        ansi",
        "        Bulletin no. ",
        "        Bulletix",
        "        bulletin no. ",
        "        Bulleti",
        "       Bulletin no. ",
        "        Executed door ",
        "        Executex",
        "        executed door ",
        "        Execute",
        "         Executed door ",
        "CALLER # 17",
        "  21:30  03-01-93  Node number 3  @ 2400 baud",
        "        Logged off",
        "        ",
        "",
    };
    std::string line(starts[pick(std::size(starts))]);
    // What stands at positions 21 to 23: digits mostly, but also what a strtol must skip,
    // read or stop at, and every kind of byte a door letter could be.
    static constexpr std::string_view fillers = "0123456789  +-\t\vABKZ@[azQG\x80\xff";
    while (line.size() < 21 + pick(5)) {
        line += fillers[pick(fillers.size())];
    }
    if (pick(10) == 0) {
        line += std::string(pick(3), '\0');
    }
    line += " read";
    if (pick(4) == 0) {
        line.resize(pick(line.size() + 1));  // cut anywhere, even before position 21
    }
    return line;
}

// A log in memory, for the tester.
struct LogInMemory {
    explicit LogInMemory(std::string bytes) { files.put("callers.log", std::move(bytes)); }
    MemoryFiles files;
};

// The pass over the log under `ways`, against the rules fed the reader's lines.
void expect_pass_as_rules(const std::string& log, const PassWays& ways) {
    LogInMemory memory(log);
    const std::vector<Line> lines = lines_of(memory.files, "callers.log");
    EXPECT_EQ(pass_against_rules(memory.files, "callers.log", lines, ways), std::nullopt);
}

// A connection line whose rate, node or hour may stand anywhere up to its end: where the
// line ends in CR LF, a reading of its last position must see the newline, not the CR.
std::string random_connection_line(std::mt19937& random) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    static constexpr std::string_view digits = "0123456789";
    // The hour at 2 as most boards write it, at 0 as some do, or anywhere else after text
    // with no '0' to '2' in it; the pass starts each line's first reading where the last
    // line had its hour, so a log of lines alike and one of lines that differ both come up.
    static constexpr std::string_view leads[] = {"", "  ", "  ", " ", "   ", "At ", "Time ", "     ", "on 3:", "9"};
    std::string line(leads[pick(std::size(leads))]);
    const std::size_t hour_at = line.size();
    line += digits[pick(3)];
    line += digits[pick(10)];
    line += ":30  03-01-93  Node number ";
    line += digits[pick(10)];
    line += "  @ ";
    // A 5 read with the newline makes the code 12, one of the rates; with a CR, no rate.
    for (std::size_t n = pick(6); n > 0; --n) {
        line += "0123456789 55555"[pick(16)];
    }
    line += " baud";
    // More digits after the rate, as a date there: a reading of each '0' to '2' the walk
    // meets, their places mostly past the line's end.
    if (pick(3) == 0) {
        line += pick(2) == 0 ? " 03-01-93" : "  12-21-90 21:05";
    }
    if (pick(2) == 0) {
        // Ends among the node and the rate, often right where a reading looks: the node, or
        // the rate's second digit, at the newline.
        static constexpr std::size_t reading_places[] = {29, 30, 35, 38};
        const std::size_t cut =
            pick(2) == 0 ? hour_at + reading_places[pick(std::size(reading_places))] : 30 + pick(16);
        line.resize(std::min(line.size(), cut));
    }
    return line;
}

// Logs of every kind of line end, long lines, NULs and a Ctrl-Z now and then, so that the
// lines the pass tests in place, those it reads the ordinary way and the edges of blocks
// between them all come up; the pass must count as the line tests whatever the block size.
TEST(ScanDifferential, OnePassCountsAsTheLineTestsOverAnyLineEndsAndBlocks) {
    std::mt19937 random(1994);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    static constexpr std::string_view endings[] = {"\r\n", "\r\n", "\r\n", "\n", "\n", "\r", "\r\r\n", "", "\n\r"};
    for (int round = 0; round < 120; ++round) {
        std::string log;
        const std::size_t lines = pick(400);
        for (std::size_t l = 0; l < lines; ++l) {
            switch (pick(8)) {
                case 0:
                case 1:
                    log += "CALLER # 17";
                    break;
                case 2:
                case 3:
                    log += random_connection_line(random);
                    break;
                case 4:
                    log += std::string(60 + pick(200), pick(2) == 0 ? ' ' : 'x');  // pieces of 79
                    break;
                default:
                    log += random_line(random);
                    break;
            }
            if (pick(150) == 0) {
                log += pick(3) == 0 ? '\x1a' : '\0';
            }
            log += endings[pick(std::size(endings))];
        }
        const ScanSet scans{.ansi = pick(4) != 0, .bulletin = pick(4) != 0, .door = pick(4) != 0};
        SCOPED_TRACE(testing::Message() << "round " << round);
        expect_pass_as_rules(log, {.scans = scans});
        if (HasFailure()) {
            return;
        }
    }
}

TEST(ScanDifferential, OnePassCountsAsTheLineTestsOneLineAtATime) {
    std::mt19937 random(1993);
    for (int round = 0; round < 300; ++round) {
        std::string log;
        // Now and then a log long and plain enough for runs of plain lines to come full.
        const bool long_plain = round % 10 == 0;
        const auto lines = std::uniform_int_distribution<int>(0, long_plain ? 3000 : 300)(random);
        for (int l = 0; l < lines; ++l) {
            const std::string line = random_line(random);
            if (long_plain && line.find('\0') != std::string::npos) {
                continue;
            }
            log += line;
            log += "\r\n";
        }
        const ScanSet scans{
            .ansi = (random() & 1U) != 0, .bulletin = (random() & 2U) != 0, .door = (random() & 4U) != 0};
        // Start some counters right below their limit, the same in both.
        Tallies start;
        if (round % 3 == 0) {
            start.ansicount = INT_MAX - 3;
            start.bull[7] = INT_MAX - 1;
            start.doortally[0] = INT_MAX;
            start.biggestbull = round % 2 == 0 ? 0 : 9;
        }

        SCOPED_TRACE(testing::Message() << "round " << round);
        expect_pass_as_rules(log, {.scans = scans, .start = start, .block_sizes = {CallersLog::default_block_size}});
        if (HasFailure()) {
            return;
        }
    }
}

// A connection line for the window: dates on both sides of the turn of the century, and
// dates that are no date (a month or day out of range, a blank or letter in one of the six
// places, no dash, a dash too early, an earlier dash, a line cut inside the year), and
// dates last on their line.
std::string dated_connection_line(std::mt19937& random) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    static constexpr std::string_view dates[] = {
        "12-30-99", "12-31-99", "01-01-00", "01-02-00", "02-29-00", "12-31-79", "01-01-80", "06-15-93",
        "02-31-99", "13-01-00", "00-05-00", "01-32-00", "01-00-00", "1a-01-00", "01- 1-00", "01/01/00",
    };
    std::string line = pick(4) == 0 ? "" : "  ";
    line += "0123456789"[pick(3)];
    line += "0123456789"[pick(10)];
    line += pick(12) == 0 ? ":3-  " : ":30  ";
    line += dates[pick(std::size(dates))];
    if (pick(8) == 0) {
        return line;  // the date last on its line
    }
    line += "  Node number ";
    line += "0123456789"[pick(10)];
    line += "  @ 2400 baud";
    if (pick(8) == 0) {
        line.resize(pick(line.size() + 1));  // cut anywhere, in the date too
    }
    if (pick(10) == 0) {
        line.insert(0, "-");
    }
    return line;
}

// A log of `lines` lines for the window: records with any date or none, and every kind of
// line between them; every line ends in CR LF where `plain_ends`, else in any way.
std::string dated_log(std::mt19937& random, std::size_t lines, bool plain_ends) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    static constexpr std::string_view endings[] = {"\r\n", "\r\n", "\n", "\r", ""};
    std::string log;
    bool connection_next = false;
    for (std::size_t l = 0; l < lines; ++l) {
        if (connection_next) {
            log += dated_connection_line(random);
            connection_next = false;
        } else if (pick(5) == 0) {
            log += "CALLER # 17";
            // Now and then a header line right after a header line, taken as its
            // connection line.
            connection_next = pick(20) != 0;
        } else {
            log += random_line(random);
        }
        log += plain_ends ? "\r\n" : endings[pick(std::size(endings))];
    }
    return log;
}

// A filtered pass counts what the plain rules count of the records inside, and finds the
// same dates and undated records, over any window, line ends and block size.
TEST(ScanDifferential, AFilteredPassCountsAsTheLineTestsInsideAnyWindow) {
    std::mt19937 random(2000);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::optional<WindowDate> bounds[] = {
        std::nullopt,           WindowDate{1980, 1, 1}, WindowDate{1993, 6, 15}, WindowDate{1999, 12, 31},
        WindowDate{2000, 1, 1}, WindowDate{2000, 1, 2}, WindowDate{2000, 2, 29}, WindowDate{2079, 12, 31},
    };
    // The logs must have records inside and outside and undated ones, or nothing is tested.
    int inside = 0;
    std::uint64_t undated = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string log = dated_log(random, pick(round % 10 == 0 ? 4000 : 300), round % 10 == 0);
        DateWindow window{bounds[pick(std::size(bounds))], bounds[pick(std::size(bounds))]};
        if (!window.given()) {
            window.until = WindowDate{2000, 1, 1};
        }
        LogInMemory memory(log);
        const std::vector<Line> lines = lines_of(memory.files, "callers.log");
        const PassWays ways{.windows = {window}, .block_sizes = {1, 81, 4096, CallersLog::default_block_size}};
        const RulesCount rules = count_by_rules(lines, ways, window);
        inside += rules.tallies.totalCallers;
        undated += rules.findings.undated;
        SCOPED_TRACE(testing::Message() << "round " << round);
        EXPECT_EQ(pass_against_rules(memory.files, "callers.log", lines, ways), std::nullopt);
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(inside, 500);
    EXPECT_GT(undated, 500U);
}

// The days of a log together hold what a pass without a window counts, and the days inside
// any window what a pass with that window counts.
TEST(ScanDifferential, TheDaysOfALogSumToWhatThePassesCount) {
    std::mt19937 random(1993);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const std::optional<WindowDate> bounds[] = {
        std::nullopt,           WindowDate{1993, 6, 15}, WindowDate{1999, 12, 31},
        WindowDate{2000, 1, 1}, WindowDate{2000, 2, 29}, WindowDate{2079, 12, 31},
    };
    constexpr ScanSet all{.ansi = true, .bulletin = true, .door = true};
    std::size_t dated_days = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        LogInMemory memory(dated_log(random, pick(2000), round % 4 == 0));
        CallersLog log(memory.files);
        ASSERT_EQ(log.open("callers.log"), OpenResult::ok);
        DayTallies days;
        const ScanResult days_result = count_days(log, days);
        ASSERT_TRUE(std::is_sorted(days.days.begin(), days.days.end(), [](const DayTally& a, const DayTally& b) {
            return day_key(a.date) <= day_key(b.date);
        }));
        dated_days += days.days.size();

        Tallies unused;
        ExactTallies whole;
        EXPECT_EQ(scan_log(log, unused, all, whole), days_result);
        ExactTallies summed = days.in({});
        add(summed, days.undated);
        EXPECT_EQ(summed, whole);
        for (int w = 0; w < 4; ++w) {
            DateWindow window{bounds[pick(std::size(bounds))], bounds[pick(std::size(bounds))]};
            RecordWindow record_window(window);
            ExactTallies inside;
            scan_log(log, unused, all, inside, record_window);
            EXPECT_EQ(days.in(window), inside);
        }
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(dated_days, 200U);
}

// Logs as boards write them, each in a layout of its own drawn from a seed (the benchmarks'
// layouts): where the hour stands, the fields' widths and spacing, a date after the rate,
// LF or CR LF, short door lines, bulletin numbers with a blank or none before them. The pass
// counts them in its kernel, nearly every line, and must count as the rules.
TEST(ScanDifferential, OnePassCountsAsTheRulesOverTheLayoutsOfBoards) {
    std::vector<bench::LogLayout> layouts = {bench::LogLayout::usual(), bench::LogLayout::hour_first()};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        layouts.push_back(bench::LogLayout::drawn(seed));
    }
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        bench::LogMix mix(layouts[l]);
        std::string log;
        while (log.size() < (std::size_t{48} << 10)) {
            mix.append_record(log);
        }
        LogInMemory memory(log);
        const std::vector<Line> lines = lines_of(memory.files, "callers.log");
        const PassWays ways{.block_sizes = {4096, CallersLog::default_block_size}};
        ASSERT_GT(count_by_rules(lines, ways, std::nullopt).tallies.totalCallers, 200);
        SCOPED_TRACE(testing::Message() << "layout " << l);
        EXPECT_EQ(pass_against_rules(memory.files, "callers.log", lines, ways), std::nullopt);
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace tambrix::test
