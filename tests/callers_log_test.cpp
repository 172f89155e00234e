/*
 * Checks how CallersLog cuts the bytes of a log into lines, where it says it stands, and what it
 * does at Ctrl-Z, at the end of the file and when a read fails. LogFile writes real bytes to a
 * temporary directory and opens them; LogInMemory does the same over MemoryFiles, which count the
 * bytes read and can fail a chosen call. Tests of the CallersLogBlocks suite run once per block
 * size, so their expected results must not depend on where a block ends. The others pick a block
 * size themselves or take the default. The end-of-file state is looked at through ReaderInternals.
 */
#include "log/callers_log.h"
#include "reader_internals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness_posix.h"
#include "memory_files.h"
#include "unprivileged.h"

namespace tambrix {
namespace {

using test::MemoryFiles;
using test::read_all_lines;
using test::TempDir;
using Lines = std::vector<std::string>;

// A callers.log of the given bytes in a fresh directory, opened with the given block size.
class LogFile {
public:
    // The bytes must be on disk before the open, because the log keeps the length it finds there.
    // A failed open does not stop the constructor; tests ask opened() before they read.
    LogFile(std::string_view bytes, std::size_t block_size) : log_(files_, block_size) {
        dir_.write("callers.log", bytes);
        opened_ = log_.open(path().c_str());
    }

    [[nodiscard]] std::string path() const { return dir_.file("callers.log"); }
    [[nodiscard]] bool opened() const { return opened_ == OpenResult::ok; }
    CallersLog& log() { return log_; }

private:
    // The order of these members matters: log_ is constructed from files_, so files_ has to be
    // declared before it. Destruction runs the other way, so the log goes before the directory its
    // file lies in.
    TempDir dir_;
    PosixFiles files_;
    CallersLog log_;
    // Holds a failure until the constructor body has run the open.
    OpenResult opened_ = OpenResult::cannot_open;
};

// Returns a copy, so a collected text stays as it was when the next read writes into the same
// Line.
std::string text_of(const Line& line) {
    return std::string(line.text());
}

// Block sizes small enough that block boundaries fall inside lines, inside CR LF and at the
// 79th character, and the normal large one.
class CallersLogBlocks : public ::testing::TestWithParam<std::size_t> {};

// Size 1 puts each byte in a block of its own, and 78 to 81 place the first block's end just
// before, at and just after the cut at 79 characters.
INSTANTIATE_TEST_SUITE_P(BlockSizes, CallersLogBlocks,
                         ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                           std::size_t{64}, std::size_t{78}, std::size_t{79}, std::size_t{80},
                                           std::size_t{81}, CallersLog::default_block_size));

// A delivered line holds at most 79 characters, its newline counted among them. When 79 characters
// come before the newline, the newline is left for the next read and arrives as a line of its own.
TEST_P(CallersLogBlocks, LineReadRules) {
    const std::string s79(79, 's');
    const std::string s120(120, 'x');
    struct Case {
        const char* what;
        std::string file;
        Lines lines;
    };
    // 120 x's give 79 and then 41 with the newline; 40 a's, a CR and 50 b's give 40 + 39 = 79,
    // then 11 b's, as the CR takes no place. The 248 p's near the end give three lines of 79 and
    // one of 11. Literals are split after \x1A where a hex digit such as c follows, since the
    // escape would swallow it. Texts with a NUL inside carry their length, 9, or the string would
    // stop at the NUL.
    const Case cases[] = {
        {"LF lines", "a\nbb\n", {"a\n", "bb\n"}},
        {"CR LF lines", "a\r\nbb\r\n", {"a\n", "bb\n"}},
        {"lone CR dropped", "a\rb\n", {"ab\n"}},
        {"CR before CR LF", "a\r\r\nb\r\n", {"a\n", "b\n"}},
        {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
        {"exactly 79 then newline", s79 + "\n", {s79, "\n"}},
        {"exactly 79 then CR LF", s79 + "\r\n", {s79, "\n"}},
        {"78 then CR LF fits", std::string(78, 'e') + "\r\n", {std::string(78, 'e') + "\n"}},
        {"120 then newline", s120 + "\n", {std::string(79, 'x'), std::string(41, 'x') + "\n"}},
        {"120 then CR LF", s120 + "\r\n", {std::string(79, 'x'), std::string(41, 'x') + "\n"}},
        {"158 then newline", std::string(158, 'y') + "\n", {std::string(79, 'y'), std::string(79, 'y'), "\n"}},
        {"CR inside a long line is not counted",
         std::string(40, 'a') + "\r" + std::string(50, 'b') + "\n",
         {std::string(40, 'a') + std::string(39, 'b'), std::string(11, 'b') + "\n"}},
        {"CR as the 80th byte", s79 + "\rz\n", {s79, "z\n"}},
        {"last line without newline", "a\nlast", {"a\n", "last"}},
        {"79 at the end without newline", "a\n" + s79, {"a\n", s79}},
        {"Ctrl-Z ends the text",
         "a\nb\x1A"
         "c\nd\n",
         {"a\n", "b"}},
        {"Ctrl-Z after a newline", "a\n\x1A\nb\n", {"a\n"}},
        {"Ctrl-Z first",
         "\x1A"
         "abc\n",
         {}},
        {"Ctrl-Z inside CR LF", "a\r\x1A\nb\n", {"a"}},
        {"Ctrl-Z as the 80th byte", s79 + "\x1A" + "more\n", {s79}},
        {"empty file", "", {}},
        {"only CRs", "\r\r\r", {}},
        {"CR after the last newline", "a\n\r", {"a\n"}},
        {"NUL ends the text of its line", std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},
        // The same shapes with plenty of text after each, as inside a real log.
        {"every shape inside a longer log",
         "short\r\n" + s79 + "\r\n" + std::string(78, 'e') + "\r\n" + s120 + "\n" + "lone\rCR\n" +
             std::string("nul\0byte\n", 9) + std::string(77, 'c') + "\r\r\n" + std::string(78, 'd') + "\r\n" +
             std::string(4 * 62, 'p') + "\n",
         {"short\n", s79, "\n", std::string(78, 'e') + "\n", std::string(79, 'x'), std::string(41, 'x') + "\n",
          "loneCR\n", "nul", std::string(77, 'c') + "\n", std::string(78, 'd') + "\n", std::string(79, 'p'),
          std::string(79, 'p'), std::string(79, 'p'), std::string(11, 'p') + "\n"}},
        {"Ctrl-Z inside a longer log",
         std::string(100, 'a') + "\nab\x1A" + std::string(200, 'z') + "\n",
         {std::string(79, 'a'), std::string(21, 'a') + "\n", "ab"}},
    };
    for (const Case& c : cases) {
        LogFile file(c.file, GetParam());
        ASSERT_TRUE(file.opened()) << c.what;
        EXPECT_EQ(read_all_lines(file.log()), c.lines) << c.what;
        // Reaching the end of the text, by Ctrl-Z or by length, must not count as a read failure.
        EXPECT_FALSE(file.log().failed()) << c.what;
        // A second pass sees the same lines.
        EXPECT_EQ(read_all_lines(file.log()), c.lines) << c.what << ", second pass";
    }
}

// The end-of-file state is set by a read that runs into the end, not by standing at it. "bc"
// without a newline is delivered with the state already set, while "bc\n" stops at its newline and
// leaves it clear until the next read. A last line of 79 characters is full before the end is met,
// so it too leaves the state clear.
TEST_P(CallersLogBlocks, EndOfFileStateAndUnchangedLine) {
    struct Step {
        bool delivered;
        std::string text;  // what the line holds after the read
        bool eof;
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"last line with newline", "a\nbc\n", {{true, "a\n", false}, {true, "bc\n", false}, {false, "bc\n", true}}},
        {"last line without newline", "a\nbc", {{true, "a\n", false}, {true, "bc", true}, {false, "bc", true}}},
        {"Ctrl-Z after the last line", "a\n\x1A", {{true, "a\n", false}, {false, "a\n", true}}},
        {"text cut by Ctrl-Z", "ab\x1A\n", {{true, "ab", true}, {false, "ab", true}}},
        {"CR at the end", "a\n\r\r", {{true, "a\n", false}, {false, "a\n", true}, {false, "a\n", true}}},
        {"79 at the end",
         std::string(79, 'n'),
         {{true, std::string(79, 'n'), false}, {false, std::string(79, 'n'), true}}},
        {"empty", "", {{false, "untouched", true}}},
    };
    for (const Case& c : cases) {
        LogFile file(c.file, GetParam());
        ASSERT_TRUE(file.opened()) << c.what;
        CallersLog& log = file.log();
        EXPECT_FALSE(ReaderInternals::eof(log)) << c.what;
        Line line;
        // Known bytes fill the whole buffer, so a stray write behind the text shows up in the
        // comparison below. The 9 is the length of "untouched", copied without a terminator.
        std::memset(line.buffer, 'Q', sizeof line.buffer);
        std::memcpy(line.buffer, "untouched", 9);
        line.length = 9;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const Line before = line;
            EXPECT_EQ(log.read_line(line), step.delivered) << c.what << ", read " << i;
            EXPECT_EQ(text_of(line), step.text) << c.what << ", read " << i;
            EXPECT_EQ(ReaderInternals::eof(log), step.eof) << c.what << ", read " << i;
            if (!step.delivered) {
                // Not one byte of the buffer changes, not even past the end of its text.
                EXPECT_EQ(std::memcmp(before.buffer, line.buffer, sizeof line.buffer), 0) << c.what << ", read " << i;
                EXPECT_EQ(before.length, line.length) << c.what << ", read " << i;
            } else {
                // A delivered text is followed by a NUL, which its length does not count.
                EXPECT_EQ(line.buffer[line.length], '\0') << c.what << ", read " << i;
            }
        }
        // Every repositioning clears the state.
        log.seek(1);
        // In the empty file offset 1 is already past the end, and the state is still clear: the
        // seek alone does not set it.
        EXPECT_FALSE(ReaderInternals::eof(log)) << c.what;
        // This read may set the state again, which gives the rewind something to clear.
        static_cast<void>(log.read_line(line));
        log.rewind();
        EXPECT_FALSE(ReaderInternals::eof(log)) << c.what;
    }
}

TEST_P(CallersLogBlocks, TellAndSeekReturnExactly) {
    // The first line takes 12 bytes with its CR LF and the second 102. Read back, the six stored
    // lines become eight, because the 100 L's and the 79 m's are each cut after 79 characters.
    const std::string file_text =
        "CALLER # 1\r\n" + std::string(100, 'L') + "\r\n" + "\r\n" + "short\n" + std::string(79, 'm') + "\r\n" + "tail";
    LogFile file(file_text, GetParam());
    ASSERT_TRUE(file.opened());
    CallersLog& log = file.log();
    std::vector<std::int64_t> positions;
    Lines lines;
    Line line;
    log.rewind();
    EXPECT_EQ(log.tell(), 0);
    for (;;) {
        // Taken before the read, since afterwards tell() already gives the start of the following
        // line.
        const std::int64_t at = log.tell();
        if (!log.read_line(line)) {
            break;
        }
        positions.push_back(at);
        lines.push_back(text_of(line));
    }
    ASSERT_EQ(lines.size(), 8U);
    EXPECT_EQ(lines[1], std::string(79, 'L'));
    EXPECT_EQ(lines[2], std::string(21, 'L') + "\n");
    EXPECT_EQ(lines[7], "tail");
    // Positions are byte offsets in the file as stored, CRs included.
    EXPECT_EQ(positions[1], 12);
    // The rest of a cut line starts right at the 80th byte; nothing is skipped between the two
    // pieces.
    EXPECT_EQ(positions[2], 12 + 79);
    EXPECT_EQ(positions[3], 12 + 102);
    EXPECT_EQ(log.tell(), static_cast<std::int64_t>(file_text.size()));

    // Going backwards makes each seek return to a place before the one just read, so reading
    // simply on from the last position cannot pass for a working seek.
    for (std::size_t k = positions.size(); k-- > 0;) {
        log.seek(positions[k]);
        EXPECT_EQ(log.tell(), positions[k]);
        ASSERT_TRUE(log.read_line(line)) << "line " << k;
        EXPECT_EQ(text_of(line), lines[k]) << "line " << k;
        // The last line has no recorded successor to compare with.
        if (k + 1 < positions.size()) {
            EXPECT_EQ(log.tell(), positions[k + 1]) << "line " << k;
        }
    }
    // Inside a line, a seek reads on from that byte.
    log.seek(3);
    ASSERT_TRUE(log.read_line(line));
    EXPECT_EQ(text_of(line), "LER # 1\n");
    // Between the CR and the LF, the LF alone is the line.
    log.seek(11);
    ASSERT_TRUE(log.read_line(line));
    EXPECT_EQ(text_of(line), "\n");
    // Past the end nothing is read.
    log.seek(static_cast<std::int64_t>(file_text.size()) + 50);
    EXPECT_FALSE(log.read_line(line));
    EXPECT_TRUE(ReaderInternals::eof(log));
}

TEST_P(CallersLogBlocks, NothingAfterCtrlZIsEverRead) {
    // The Ctrl-Z lies well past the first blocks; nothing has been read before the seeks.
    const std::string before = "one\r\ntwo\r\nthree three three\r\n";
    const std::string file_text = before + "x\x1A" + "CALLER # after\r\nmore\r\n";
    // The x stands between the earlier lines and the Ctrl-Z, hence the 1: the lines take 29 bytes,
    // x is at 29 and Ctrl-Z at 30.
    const auto ctrl_z = static_cast<std::int64_t>(before.size() + 1);
    struct Case {
        std::int64_t seek_to;
        Lines lines;
    };
    // Positions behind the Ctrl-Z hold what looks like ordinary log text, yet they deliver
    // nothing. For that the log has to know of a Ctrl-Z lying before the place it was sent to.
    // Offset 10 is the start of the third line, after two lines of 5 bytes.
    const Case cases[] = {
        {ctrl_z + 1, {}},
        {ctrl_z + 3, {}},
        {ctrl_z, {}},
        {ctrl_z - 1, {"x"}},
        {10, {"three three three\n", "x"}},
        {0, {"one\n", "two\n", "three three three\n", "x"}},
    };
    for (const Case& c : cases) {
        LogFile file(file_text, GetParam());
        ASSERT_TRUE(file.opened());
        CallersLog& log = file.log();
        log.seek(c.seek_to);
        Lines got;
        Line line;
        while (log.read_line(line)) {
            got.push_back(text_of(line));
        }
        EXPECT_EQ(got, c.lines) << "seek to " << c.seek_to;
        EXPECT_TRUE(ReaderInternals::eof(log)) << "seek to " << c.seek_to;
        EXPECT_EQ(log.text_end(), ctrl_z) << "seek to " << c.seek_to;
        // A seek beyond the end of the text must not spoil a later pass from the start.
        EXPECT_EQ(read_all_lines(log), Lines({"one\n", "two\n", "three three three\n", "x"}))
            << "seek to " << c.seek_to;
    }
}

// The end of the text is the offset of the first Ctrl-Z, or the file's length when there is none.
// CRs count, so "a\r\nb\r\n" ends at 6, and a second Ctrl-Z changes nothing.
TEST_P(CallersLogBlocks, TextEnd) {
    struct Case {
        std::string file;
        std::int64_t end;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb\r\n", 6},
        {"\x1A", 0},
        {"ab\x1A"
         "cd\x1A",
         2},
        {std::string(200, 'q') + "\x1A" + "rest", 200},
    };
    for (const Case& c : cases) {
        // Asked before any read, and again after a full pass.
        LogFile file(c.file, GetParam());
        ASSERT_TRUE(file.opened());
        EXPECT_EQ(file.log().text_end(), c.end) << c.file.size() << " bytes";
        static_cast<void>(read_all_lines(file.log()));
        EXPECT_EQ(file.log().text_end(), c.end) << c.file.size() << " bytes";

        // A fresh log is asked only after its pass, so the answer cannot come from an earlier call
        // of text_end().
        LogFile after_pass(c.file, GetParam());
        static_cast<void>(read_all_lines(after_pass.log()));
        EXPECT_EQ(after_pass.log().text_end(), c.end) << c.file.size() << " bytes";
    }
}

// A log in memory, its reads counted or made to fail as a test plans them.
struct LogInMemory {
    LogInMemory(std::string_view bytes, std::size_t block_size) : log(files, block_size) {
        files.put("callers.log", std::string(bytes));
    }
    // `good` reads go through after `interrupts` interrupted ones; each read after them fails.
    void fail_reads(int good, int interrupts) {
        // Interrupted calls use up numbers too: with 1000 good reads and 3 interrupts, calls 1 to
        // 3 give EINTR, 4 to 1003 go through, and from 1004 on each gives EIO.
        for (int i = 1; i <= interrupts; ++i) {
            files.fail_call(i, MemoryFiles::Failure::transient, EINTR, MemoryFiles::Op::pread);
        }
        files.fail_call(interrupts + good + 1, MemoryFiles::Failure::persistent, EIO, MemoryFiles::Op::pread);
    }
    bool open() { return log.open("callers.log") == OpenResult::ok; }
    // Declared before the log, which is constructed from it.
    MemoryFiles files;
    CallersLog log;
};

// The reads of a pass find the Ctrl-Z themselves, so that asking for the end of the text
// afterwards costs no second read of a log that can be a gigabyte.
TEST_P(CallersLogBlocks, APassLeavesNothingToReadForTheTextEnd) {
    const std::string lines = "CALLER # 1  A\r\n  20:02  03-01-93  Node number 2  @ 9600 baud\r\n        ANSI\r\n";
    std::string plain;
    while (plain.size() < 5000) {
        plain += lines;
    }
    const std::string ended_in_line = plain + "ab\x1A";
    const std::string ended_early = plain.substr(0, 999) + "\x1A";
    // One text has no Ctrl-Z, one has it in the middle of a line just after "ab", and one has it
    // after 999 bytes. In the last two a whole further log follows, which must stay out of the
    // pass.
    for (const std::string& file_text : {plain, ended_in_line + plain, ended_early + plain}) {
        // Without a Ctrl-Z, find gives npos, the largest value, and min turns that into the file's
        // size.
        const auto end = static_cast<std::int64_t>(std::min(file_text.find('\x1A'), file_text.size()));
        LogInMemory file(file_text, GetParam());
        ASSERT_TRUE(file.open());
        CallersLog& log = file.log;
        PlainRun run;
        Line line;
        // A 0 from read_lines_in_place does not mean the end, only that it has no run to hand out
        // here. read_line then takes one line and the runs are tried again; the pass is over when
        // read_line delivers nothing either.
        do {
            while (log.read_lines_in_place(run) != 0) {
            }
        } while (log.read_line(line));
        EXPECT_EQ(log.tell(), end);
        const std::uint64_t read_by_the_pass = file.files.bytes_read();
        EXPECT_EQ(log.text_end(), end);
        // An unchanged byte count shows that text_end() answered from what the pass had already
        // found.
        EXPECT_EQ(file.files.bytes_read(), read_by_the_pass);
    }
}

TEST_P(CallersLogBlocks, LengthIsFixedWhenOpened) {
    LogFile file("first\r\nsecond", GetParam());
    ASSERT_TRUE(file.opened());
    {
        // The inner scope closes the stream, so the added bytes are in the file before the log is
        // read.
        std::ofstream append(file.path(), std::ios::binary | std::ios::app);
        append << " still second\r\nthird\r\n";
    }
    EXPECT_EQ(read_all_lines(file.log()), Lines({"first\n", "second"}));
    // 7 bytes for "first" with its CR LF and 6 for "second", the length at the time of the open.
    EXPECT_EQ(file.log().text_end(), 13);
    EXPECT_EQ(read_all_lines(file.log()), Lines({"first\n", "second"}));
}

TEST_P(CallersLogBlocks, LogThatShrinksEndsWhereItsDataEnds) {
    struct Case {
        off_t cut;
        Lines lines;
    };
    // "line one\n" takes 9 bytes, so a cut at 12 leaves "lin" of the second line, delivered
    // without a newline like any unfinished last line.
    const Case cases[] = {
        {12, {"line one\n", "lin"}},
        {9, {"line one\n"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        LogFile file("line one\nline two\nline three\n", GetParam());
        ASSERT_TRUE(file.opened());
        // The file is cut after the open, so the log believes in 29 bytes that are no longer
        // there.
        ASSERT_EQ(::truncate(file.path().c_str(), c.cut), 0);
        EXPECT_EQ(read_all_lines(file.log()), c.lines) << "cut at " << c.cut;
        EXPECT_FALSE(file.log().failed());
        EXPECT_LE(file.log().text_end(), c.cut);
        // Positions beyond the new end read nothing either.
        file.log().seek(20);
        Line line;
        EXPECT_FALSE(file.log().read_line(line)) << "cut at " << c.cut;
        EXPECT_TRUE(ReaderInternals::eof(file.log()));
    }
    // Shrinking between the first block and the rest.
    LogFile file("line one\nline two\nline three\n", GetParam());
    Line line;
    ASSERT_TRUE(file.log().read_line(line));
    ASSERT_EQ(::truncate(file.path().c_str(), 12), 0);
    Lines rest;
    while (file.log().read_line(line)) {
        rest.push_back(text_of(line));
    }
    EXPECT_FALSE(file.log().failed());
    // How many lines remain depends on the block size: a large first block already holds both,
    // while small blocks meet the cut and find only "lin". Only the upper bound holds for all
    // sizes.
    EXPECT_LE(rest.size(), 2U);
}

// Bytes of a line gathered before the failure are not handed out as a shortened line, which a
// caller could not tell from a real one.
TEST(CallersLog, ReadErrorDeliversNoLine) {
    const std::string file_text = "first line\nsecond line\n";
    // With blocks of 4 bytes, each line needs three reads of the file.
    for (int good = 0; good < 6; ++good) {
        LogInMemory file(file_text, 4);
        file.fail_reads(good, 0);
        ASSERT_TRUE(file.open());
        CallersLog& log = file.log;
        Lines got;
        Line line;
        while (log.read_line(line)) {
            got.push_back(text_of(line));
        }
        EXPECT_TRUE(log.failed()) << good << " good reads";
        EXPECT_EQ(log.error().code, EIO) << good << " good reads";
        // The first line's 11 bytes lie in blocks 1 to 3, and the second line ends in block 6.
        // With 0 to 2 good reads no line is complete; with 3 to 5 only the first is.
        const Lines want = good < 3 ? Lines{} : Lines{"first line\n"};
        EXPECT_EQ(got, want) << good << " good reads";
        // From then on nothing is read, wherever the log is positioned.
        log.rewind();
        EXPECT_FALSE(log.read_line(line)) << good << " good reads";
        EXPECT_TRUE(log.failed());
    }
}

TEST(CallersLog, ReadErrorFromTheStartLeavesTheLineAndIsSeenBySeek) {
    LogInMemory file("abc\n", CallersLog::default_block_size);
    file.fail_reads(0, 0);
    ASSERT_TRUE(file.open());
    Line line;
    std::memcpy(line.buffer, "kept", 5);
    line.length = 4;
    EXPECT_FALSE(file.log.read_line(line));
    EXPECT_TRUE(file.log.failed());
    EXPECT_EQ(text_of(line), "kept");

    LogInMemory far(std::string(100, 'a'), 7);
    far.fail_reads(0, 0);
    ASSERT_TRUE(far.open());
    // The failure already shows here, before any read_line, so the seek itself has read from the
    // file.
    far.log.seek(50);
    EXPECT_TRUE(far.log.failed());
    EXPECT_FALSE(far.log.read_line(line));
}

TEST(CallersLog, InterruptedReadsAreRetried) {
    LogInMemory file("one\r\ntwo\r\n", 3);
    // The 1000 good reads are far more than 10 bytes need in blocks of 3, so the EIO planned
    // behind them is never reached.
    file.fail_reads(1000, 3);
    ASSERT_TRUE(file.open());
    EXPECT_EQ(read_all_lines(file.log), Lines({"one\n", "two\n"}));
    EXPECT_FALSE(file.log.failed());
}

TEST(CallersLog, OnlyARegularFileOpens) {
    TempDir dir;
    PosixFiles files;
    CallersLog log(files);
    EXPECT_EQ(log.open(dir.file("callers.log").c_str()), OpenResult::cannot_open) << "missing";
    EXPECT_EQ(log.error().code, ENOENT) << "missing";

    // The same log object goes through each failed open and must still open the good file at the
    // end.
    ASSERT_EQ(::mkdir(dir.file("callers.log").c_str(), 0700), 0);
    EXPECT_EQ(log.open(dir.file("callers.log").c_str()), OpenResult::cannot_open) << "directory";
    EXPECT_EQ(log.error().code, EISDIR) << "directory";

    // A directory of its own, as the name callers.log is already taken by a directory in the first
    // one.
    TempDir fifo_dir;
    ASSERT_EQ(::mkfifo(fifo_dir.file("callers.log").c_str(), 0600), 0);
    // Must return at once rather than wait for a writer.
    EXPECT_EQ(log.open(fifo_dir.file("callers.log").c_str()), OpenResult::cannot_open) << "FIFO";

    EXPECT_EQ(log.open("/dev/null"), OpenResult::cannot_open) << "device";

    // Root reads any file: as root the open is tried as the unprivileged user.
    const test::UnprivilegedArea area;
    area.run([] {
        TempDir unreadable;
        unreadable.write("callers.log", "CALLER # 1\n");
        ASSERT_EQ(::chmod(unreadable.file("callers.log").c_str(), 0), 0);
        PosixFiles unreadable_files;
        CallersLog unreadable_log(unreadable_files);
        EXPECT_EQ(unreadable_log.open(unreadable.file("callers.log").c_str()), OpenResult::cannot_open) << "unreadable";
        EXPECT_EQ(unreadable_log.error().code, EACCES) << "unreadable";
    });

    TempDir good;
    good.write("callers.log", "CALLER # 1\n");
    EXPECT_EQ(log.open(good.file("callers.log").c_str()), OpenResult::ok);
    EXPECT_EQ(read_all_lines(log), Lines({"CALLER # 1\n"}));
}

TEST(CallersLog, ZeroBlockSizeStillReads) {
    // A block of no bytes could never move the reading forward, so 0 must not be taken literally.
    LogFile file("a\r\nb", 0);
    ASSERT_TRUE(file.opened());
    EXPECT_EQ(read_all_lines(file.log()), Lines({"a\n", "b"}));
}

TEST(Line, PositionsOutsideTheTextReadAsZero) {
    Line line;
    // The 8 bytes are a, b, NUL, four z's and the literal's own NUL; with a length of 2, the z at
    // index 4 lies outside the text.
    std::memcpy(line.buffer, "ab\0zzzz", 8);
    line.length = 2;
    EXPECT_EQ(line.at(0), 'a');
    EXPECT_EQ(line.at(1), 'b');
    EXPECT_EQ(line.at(2), 0);
    EXPECT_EQ(line.at(4), 0);  // a stale byte past the end is not seen
    EXPECT_EQ(line.at(-1), 0);
    EXPECT_EQ(line.at(200), 0);
    line.buffer[0] = static_cast<char>(0xE9);
    // 0xE9 is 233, and 233 - 256 = -23.
    EXPECT_EQ(line.at(0), -23);  // signed 8-bit codes
}

}  // namespace
}  // namespace tambrix
