// The block reader against the plainest possible reading of a DOS text file, byte by byte,
// over many random logs full of the bytes that make reading hard: newlines, lone and
// doubled CRs, Ctrl-Z, NUL and lines far longer than 79 characters. Every read must
// deliver the same text, leave the same position and end-of-file state, and a read that
// delivers nothing must leave the line untouched, whatever the block size.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "log/callers_log.h"
#include "memory_files.h"
#include "reader_internals.h"

namespace tambrix::test {
namespace {

// The reading of a DOS text file with an 80-character buffer, one byte at a time.
class ReferenceReader {
public:
    explicit ReferenceReader(const std::string& bytes) : text_(bytes.substr(0, bytes.find('\x1a'))) {}

    bool read_line(std::string& text) {
        std::string stored;
        while (stored.size() < 79) {
            if (pos_ >= text_.size()) {
                eof_ = true;
                break;
            }
            const char c = text_[pos_++];
            if (c == '\r') {
                continue;
            }
            stored += c;
            if (c == '\n') {
                break;
            }
        }
        if (stored.empty()) {
            return false;
        }
        text = stored.substr(0, std::strlen(stored.c_str()));
        return true;
    }
    void seek(std::size_t offset) {
        pos_ = offset;
        eof_ = false;
    }
    [[nodiscard]] std::size_t tell() const { return pos_; }
    [[nodiscard]] bool eof() const { return eof_; }

private:
    std::string text_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

// Lines of every length around the 79-character limit and far beyond, with every ending a
// DOS file can have, and now and then a NUL or a Ctrl-Z inside.
std::string random_log(std::mt19937& random) {
    static constexpr std::string_view letters = "CALLER #ANSI Bulletin Executed 0123456789 abcxyz-:@";
    static constexpr std::string_view endings[] = {"\n", "\r\n", "\r\n", "\r\n", "\r", "\r\r\n", "", "\n\r", "\r\r"};
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::string log;
    const std::size_t lines = pick(400);
    const bool with_ctrl_z = pick(4) == 0;
    for (std::size_t l = 0; l < lines; ++l) {
        // Mostly short lines, often lengths right at the limit, sometimes very long ones.
        std::size_t length = pick(60);
        switch (pick(6)) {
            case 0:
                length = 76 + pick(7);
                break;
            case 1:
                length = 150 + pick(100);
                break;
            default:
                break;
        }
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t kind = pick(200);
            if (kind == 0) {
                log += '\0';
            } else if (kind == 1) {
                log += '\r';
            } else if (kind == 2 && with_ctrl_z && pick(20) == 0) {
                log += '\x1a';
            } else {
                log += letters[pick(letters.size())];
            }
        }
        log += endings[pick(std::size(endings))];
    }
    return log;
}

struct Snapshot {
    explicit Snapshot(const Line& line) : length(line.length) { std::memcpy(buffer, line.buffer, sizeof buffer); }
    bool operator==(const Snapshot& other) const {
        return length == other.length && std::memcmp(buffer, other.buffer, sizeof buffer) == 0;
    }
    char buffer[Line::capacity];
    int length;
};

void expect_line(const Line& line, const std::string& expected) {
    ASSERT_EQ(line.text(), expected);
    ASSERT_EQ(line.buffer[line.length], '\0');
    for (int i = line.length; i < Line::capacity + 2; ++i) {
        ASSERT_EQ(line.at(i), 0);
    }
}

// Reads of random batches of lines, each batch as that many single reads.
void expect_same_batches(CallersLog& log, ReferenceReader& reference, std::mt19937& random) {
    std::string expected;
    for (int batch = 0;; ++batch) {
        SCOPED_TRACE(testing::Message() << "batch " << batch);
        const auto size = std::uniform_int_distribution<std::size_t>(1, 70)(random);
        std::vector<Line> lines(size);
        for (Line& line : lines) {
            std::memset(line.buffer, '#', sizeof line.buffer);
            line.length = -1;
        }
        const std::vector<Line> before = lines;
        const std::size_t got = read_lines(log, lines);
        std::size_t want = 0;
        while (want < size && reference.read_line(expected)) {
            ASSERT_LT(want, got);
            expect_line(lines[want], expected);
            ++want;
        }
        ASSERT_EQ(got, want);
        ASSERT_EQ(log.tell(), static_cast<std::int64_t>(reference.tell()));
        ASSERT_EQ(ReaderInternals::eof(log), reference.eof());
        if (got < size) {
            ASSERT_TRUE(Snapshot(lines[got]) == Snapshot(before[got])) << "a read that found nothing changed the line";
            return;
        }
    }
}

// A plain line found in place must read exactly as the Line a read delivers: the same text,
// the newline last whatever the file holds there, 0 from the end on. Its first 80 bytes
// must be loadable whole (the sanitizers see a load that leaves the block).
void expect_plain_line(const PlainLine& line, const std::string& expected) {
    ASSERT_GE(line.length, 1);
    ASSERT_EQ(static_cast<std::size_t>(line.length), expected.size());
    ASSERT_EQ(expected.back(), '\n');
    for (int i = -2; i < Line::capacity + 2; ++i) {
        const signed char want =
            i >= 0 && i < line.length ? static_cast<signed char>(expected[static_cast<std::size_t>(i)]) : 0;
        ASSERT_EQ(line.at(i), want) << "position " << i;
    }
    char first[80];
    std::memcpy(first, line.data, sizeof first);
    const std::size_t text = std::min(expected.size() - 1, sizeof first);
    ASSERT_EQ(std::string_view(first, text), std::string_view(expected).substr(0, text));
}

// Runs of lines found in place, with a read of the ordinary way wherever a run stops short,
// as the one pass reads: together they must be every line, in order, each where the run
// says it starts and ends.
void expect_same_lines_in_place(CallersLog& log, ReferenceReader& reference) {
    std::string expected;
    Line line;
    PlainRun run;
    for (int batch = 0;; ++batch) {
        SCOPED_TRACE(testing::Message() << "batch " << batch);
        const std::size_t got = log.read_lines_in_place(run);
        ASSERT_EQ(got, run.count);
        ASSERT_LE(got, PlainRun::most);
        for (std::size_t i = 0; i < got; ++i) {
            ASSERT_TRUE(reference.read_line(expected));
            ASSERT_EQ(run.text[run.end(i)], '\n');
            ASSERT_LE(run.end(i) - run.start(i), 78U);
            // The 80 bytes from the newline on can be loaded too (the sanitizers see it).
            char past[80];
            std::memcpy(past, run.text + run.end(i), sizeof past);
            const volatile char farthest = past[sizeof past - 1];
            static_cast<void>(farthest);
            expect_plain_line(run.line(i), expected);
        }
        ASSERT_EQ(log.tell(), static_cast<std::int64_t>(reference.tell()));
        if (got == PlainRun::most) {
            continue;
        }
        const bool read = log.read_line(line);
        ASSERT_EQ(read, reference.read_line(expected));
        ASSERT_EQ(log.tell(), static_cast<std::int64_t>(reference.tell()));
        ASSERT_EQ(ReaderInternals::eof(log), reference.eof());
        if (!read) {
            return;
        }
        expect_line(line, expected);
    }
}

void expect_same_reads(const std::string& bytes, std::size_t block_size, LineSearch search, std::mt19937& random) {
    MemoryFiles file;
    file.put("callers.log", bytes);
    const auto text_end = static_cast<std::int64_t>(std::min(bytes.find('\x1a'), bytes.size()));
    // Asked before any read, the end of the text is a look through the blocks for a Ctrl-Z.
    {
        CallersLog ahead(file, block_size, search);
        ASSERT_EQ(ahead.open("callers.log"), OpenResult::ok);
        EXPECT_EQ(ahead.text_end(), text_end);
    }
    CallersLog log(file, block_size, search);
    ASSERT_EQ(log.open("callers.log"), OpenResult::ok);
    ReferenceReader reference(bytes);
    Line line;
    std::string expected;
    for (int pass = 0; pass < 6; ++pass) {
        // Whole passes from the start, then from random places, as the end-date search
        // makes them; in turn one line at a time, in batches of lines, and in place.
        const std::size_t start =
            pass < 3 ? 0 : std::uniform_int_distribution<std::size_t>(0, bytes.size() + 2)(random);
        log.seek(static_cast<std::int64_t>(start));
        reference.seek(start);
        if (pass % 3 == 1) {
            expect_same_batches(log, reference, random);
            continue;
        }
        if (pass % 3 == 2) {
            expect_same_lines_in_place(log, reference);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
            continue;
        }
        for (int read = 0;; ++read) {
            const Snapshot before(line);
            const bool got = log.read_line(line);
            const bool want = reference.read_line(expected);
            ASSERT_EQ(got, want) << "pass " << pass << " read " << read;
            ASSERT_EQ(log.tell(), static_cast<std::int64_t>(reference.tell())) << "pass " << pass << " read " << read;
            ASSERT_EQ(ReaderInternals::eof(log), reference.eof()) << "pass " << pass << " read " << read;
            if (!got) {
                ASSERT_TRUE(Snapshot(line) == before) << "a read that found nothing changed the line";
                break;
            }
            SCOPED_TRACE(testing::Message() << "pass " << pass << " read " << read);
            expect_line(line, expected);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
    EXPECT_FALSE(log.failed());
    EXPECT_EQ(log.text_end(), text_end);
}

// expect_same_reads with every line search and each of the block sizes.
void expect_same_reads_everywhere(const std::string& bytes, std::initializer_list<std::size_t> block_sizes,
                                  std::mt19937& random) {
    for (const LineSearch search : line_searches()) {
        for (const std::size_t block_size : block_sizes) {
            SCOPED_TRACE(testing::Message() << "block size " << block_size << ", " << name_of(search));
            expect_same_reads(bytes, block_size, search, random);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(ReaderDifferential, MatchesTheByteLoopOnRandomLogsForEveryBlockSize) {
    std::mt19937 random(20240229);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        expect_same_reads_everywhere(random_log(random), {1, 2, 3, 79, 80, 81, 4096, CallersLog::default_block_size},
                                     random);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Hand-made cases at the edges of the fast path, each also placed at every offset around
// the edge of a block.
TEST(ReaderDifferential, MatchesTheByteLoopAtTheEdgesOfLinesAndBlocks) {
    const std::string long_text(78, 'x');
    const std::vector<std::string> cases = {
        long_text + "\r\n",                                               // 78 characters and CR LF: one read of 79
        long_text + "y\r\n",                                              // 79 characters: the newline comes alone
        long_text + "yz\r\n",                                             // 80 characters
        long_text + "\r\r\n",                                             // a second CR past the 79
        long_text.substr(0, 40) + "\r" + long_text.substr(0, 40) + "\n",  // a lone CR inside
        std::string("abc\0def\r\n", 9) + long_text,                       // a NUL ends the text of the line
        "\r\r\r\r\n\r\n\n\r",                                             // nothing but line ends
        long_text + long_text + long_text,                                // no newline at all
        "abc\r\n\x1a" + long_text + "\r\n",                               // Ctrl-Z right after a line
        long_text.substr(0, 30) + "\x1a\r\n",                             // Ctrl-Z inside a line
        "1\n22\r\n\n4444\n5\r\n66\n\r\n8\n" + long_text.substr(0, 20) + "\n9\r\n",  // 4 to 11 newlines in 64 bytes
    };
    std::mt19937 random(7);
    for (const std::string& text : cases) {
        std::string after_lead("\r\n");
        after_lead.append(text).append(text);
        for (std::size_t lead = 0; lead < 100; ++lead) {
            SCOPED_TRACE(testing::Message() << "lead " << lead);
            expect_same_reads_everywhere(std::string(lead, 'a') + after_lead, {81, 128, 4096}, random);
            if (testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// Long stretches of plain lines, as a real log is: runs found in place come full, one after
// the other, and then end at the edge of the block, at a line that is not plain, and at
// the end of the text, each exactly where the reads would.
TEST(ReaderDifferential, FullRunsOfPlainLinesReadAsTheByteLoop) {
    std::mt19937 random(1200);
    std::string bytes;
    for (std::size_t line = 0; line < 5 * PlainRun::most; ++line) {
        bytes += line % 3 == 0 ? "CALLER # 17  SOMEONE" : "        Bulletin no. 7 read";
        bytes += line % 7 == 0 ? "\n" : "\r\n";
        if (line == 3 * PlainRun::most + 10) {
            bytes += std::string(200, 'x') + "\r\n";  // read in pieces, between two runs
        }
    }
    for (const LineSearch search : line_searches()) {
        MemoryFiles file;
        file.put("callers.log", bytes);
        CallersLog log(file, CallersLog::default_block_size, search);
        ASSERT_EQ(log.open("callers.log"), OpenResult::ok);
        PlainRun run;
        Line line;
        std::size_t full_runs = 0;
        for (;;) {
            if (log.read_lines_in_place(run) == PlainRun::most) {
                ++full_runs;
            } else if (!log.read_line(line)) {
                break;
            }
        }
        EXPECT_GE(full_runs, 3U) << name_of(search);
    }
    expect_same_reads_everywhere(bytes, {4096, CallersLog::default_block_size}, random);
}

// A build for x86-64 that left out the wide search would hold only the portable one to the
// tests above, and run it everywhere.
TEST(ReaderDifferential, TheWideSearchIsThereWhereTheProcessorCanRunIt) {
#if defined(__x86_64__) && !defined(TAMBRIX_NO_SIMD)
    const bool processor_can =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    EXPECT_EQ(line_ends::wide_usable(), processor_can);
    EXPECT_EQ(line_searches().size(), processor_can ? 2U : 1U);
    EXPECT_EQ(line_ends::widest_usable(),
              processor_can && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"));
#else
    // Another processor, or a build with the vector paths off.
    EXPECT_FALSE(line_ends::wide_usable());
    EXPECT_FALSE(line_ends::widest_usable());
#endif
}

// The search stops at the first line too long for a run, not after it: each search cut short
// there would otherwise have looked at up to a whole run's lines for the one or two it hands
// over, and a log of such lines, laid out so that every 64 bytes hold a newline, would take
// many times as long to read.
TEST(ReaderDifferential, TheSearchStopsAtTheFirstLineTooLong) {
    std::string text = "abc\r\n" + std::string(78, 'x') + "\r\n";  // 79 bytes before its newline
    while (text.size() < 8192) {
        text += "        ANSI graphics\r\n";
    }
    text += std::string(128, '\n');  // room for the loads past the end
    const std::size_t end = text.size() - 128;
    for (const LineSearch choice : line_searches()) {
        const line_ends::Search search = line_ends::search_for(choice);
        const char* const name = name_of(choice);
        constexpr std::uint32_t untouched = 0xFFFFFFFF;
        std::array<std::uint32_t, PlainRun::most + line_ends::overshoot> newlines{};
        newlines.fill(untouched);
        EXPECT_EQ(search(text.data(), 0, end, PlainRun::most, newlines.data()), 1U) << name;
        EXPECT_EQ(newlines[0], 4U) << name;
        // No offset written past the first 64 bytes' own (up to 16, for a search that writes
        // 16 places at once): it looked no further.
        EXPECT_TRUE(std::all_of(newlines.begin() + 16, newlines.end(), [](std::uint32_t n) { return n == untouched; }))
            << name;
        // From the line after it on, the search goes as far as it is asked.
        EXPECT_GE(search(text.data(), 85, end, PlainRun::most, newlines.data()), PlainRun::most) << name;
    }
}

// The line search is one piece of code over a type of vector, and each width it is built
// for must find exactly what the portable one finds: the same newlines, and the same stop,
// from every start, for every count asked for, over every kind of byte.
TEST(ReaderDifferential, EveryWidthOfTheSearchFindsWhatThePortableOneFinds) {
    std::vector<std::pair<int, line_ends::Search>> widths;
#if defined(__x86_64__) && !defined(TAMBRIX_NO_SIMD)
    if (line_ends::wide_usable()) {
        widths.emplace_back(32, line_ends::find_wide);
    }
    if (line_ends::widest_usable()) {
        widths.emplace_back(64, line_ends::find_widest);
    }
#endif
    std::mt19937 random(1984);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 400; ++round) {
        std::string text = random_log(random);
        // A third of the logs as they come, the rest plain all through, a third with no long
        // lines either, so that the searches go on for whole runs, and half of those with one
        // stop (a NUL, a Ctrl-Z, a lone CR) somewhere, which each byte of the 64 can hold.
        if (round % 3 != 0) {
            std::size_t line_length = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const bool lone_return = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
                if (lone_return || text[i] == '\0' || text[i] == '\x1a') {
                    text[i] = 'x';
                }
                line_length = text[i] == '\n' ? 0 : line_length + 1;
                if (round % 3 == 2 && line_length > 70) {
                    text[i] = '\n';
                    line_length = 0;
                }
            }
            // In the first 2 KiB, which most searches reach.
            if (round % 2 == 0 && !text.empty()) {
                text[pick(std::min<std::size_t>(text.size(), 2048))] = "\x1a\0\r"[pick(3)];
            }
        }
        text += std::string(128, '\n');  // room for the loads past the end
        const std::size_t end = text.size() - 128;
        const std::size_t start = pick(std::min<std::size_t>(end, 300) + 1);
        const std::size_t wanted = 1 + pick(PlainRun::most);
        const auto found_by = [&](line_ends::Search search) {
            std::vector<std::uint32_t> newlines(PlainRun::most + line_ends::overshoot);
            newlines.resize(search(text.data(), start, end, wanted, newlines.data()));
            return newlines;
        };
        const std::vector<std::uint32_t> portable = found_by(line_ends::find_portable);
        ASSERT_LE(portable.size(), wanted + line_ends::overshoot);
        // Every width this build and processor have: the wide way's 32 bytes a look too where
        // it runs 64, which only this test holds to the portable search there.
        for (const auto& [width, search] : widths) {
            ASSERT_EQ(found_by(search), portable)
                << "round " << round << ", " << width << " bytes a look, start " << start << ", wanted " << wanted;
        }
    }
}

}  // namespace
}  // namespace tambrix::test
