// --ansi and --sauce in whole runs: a colour twin beside each bulletin written, under the
// bulletins' own rules, and each twin without its colours is its bulletin, whatever the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_text.h"
#include "driver/options.h"
#include "harness.h"

namespace tambrix::test {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sample_log() {
    return file_bytes(TAMBRIX_SOURCE_DIR "/examples/callers.log");
}

// A log, and the header words to run it with.
struct Board {
    std::string name;
    std::string log;
    std::vector<std::string> words;
};

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The logs of the run fuzz target's corpus: 12 bytes of choices, the header words when
// bit 4 of the first says so (a length byte, then the words), then the log.
std::vector<Board> run_corpus() {
    std::vector<Board> boards;
    for (const auto& entry : std::filesystem::directory_iterator(TAMBRIX_SOURCE_DIR "/fuzz/corpus/fuzz_run")) {
        const std::string bytes = file_bytes(entry.path());
        if (bytes.size() < 12) {
            continue;
        }
        std::string_view rest = std::string_view(bytes).substr(12);
        std::vector<std::string> words;
        if ((bytes[0] & 0x10) != 0 && !rest.empty()) {
            const auto length = std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
            words = split_words(rest.substr(1, length));
            rest.remove_prefix(1 + length);
        }
        boards.push_back({entry.path().filename().string(), std::string(rest), words});
    }
    return boards;
}

// The big logs of the expanding fuzz target's corpus: a head, then a record copied as many
// times as bytes 1 and 2 say, up to 2 MiB, so that counts pass what a field was made for.
std::vector<Board> expanded_corpus() {
    std::vector<Board> boards;
    for (const auto& entry : std::filesystem::directory_iterator(TAMBRIX_SOURCE_DIR "/fuzz/corpus/fuzz_expand")) {
        const std::string bytes = file_bytes(entry.path());
        if (bytes.size() < 5) {
            continue;
        }
        const std::size_t asked =
            static_cast<unsigned char>(bytes[1]) + (std::size_t{static_cast<unsigned char>(bytes[2])} << 8U) + 1;
        std::string_view rest = std::string_view(bytes).substr(5);
        const std::string_view head =
            rest.substr(0, std::min<std::size_t>(static_cast<unsigned char>(bytes[4]), rest.size()));
        rest.remove_prefix(head.size());
        std::string record(rest);
        std::replace(record.begin(), record.end(), '\x1A', ' ');
        if (record.empty() || record.back() != '\n') {
            record += '\n';
        }
        const std::size_t copies = std::max<std::size_t>(1, std::min(asked, (std::size_t{2} << 20) / record.size()));
        std::string log(head);
        for (std::size_t i = 0; i < copies; ++i) {
            log += record;
        }
        boards.push_back({entry.path().filename().string(), log, {"Big", "Board"}});
    }
    return boards;
}

const std::vector<std::string> all_reports{"/G", "/T", "/B", "/D"};
const char* const twins[][2] = {
    {"general.bul", "general.ans"},
    {"time.bul", "time.ans"},
    {"bullet.bul", "bullet.ans"},
    {"door.bul", "door.ans"},
};

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The bulletin with what the colour twin may show otherwise: a control byte in a cell is a
// blank there. The line ends are the bulletin's CR LF.
std::string with_controls_blank(std::string bulletin) {
    for (std::size_t i = 0; i < bulletin.size(); ++i) {
        if (i % 80 < 78 && is_control(bulletin[i])) {
            bulletin[i] = ' ';
        }
    }
    return bulletin;
}

RunOutcome run_board(const TempDir& dir, const Board& board, std::vector<std::string> options) {
    dir.write("callers.log", board.log);
    options.insert(options.end(), all_reports.begin(), all_reports.end());
    if (!board.words.empty()) {
        options.emplace_back("/P");
        options.insert(options.end(), board.words.begin(), board.words.end());
    }
    return run_in(dir, options);
}

// Each twin written is its bulletin without its colours; a run that made no bulletin made
// no twin either.
void expect_twins_are_their_bulletins(const TempDir& dir, const std::string& name) {
    for (const auto& [bulletin, twin] : twins) {
        ASSERT_EQ(dir.exists(bulletin), dir.exists(twin)) << name << ": " << twin;
        if (!dir.exists(bulletin)) {
            continue;
        }
        const std::string plain = dir.read(bulletin);
        const std::string colour = dir.read(twin);
        EXPECT_EQ(colour.find('\x1A'), std::string::npos) << name << ": " << twin;
        const std::string colourless = without_sgr(colour);
        EXPECT_EQ(colourless.find('\x1B'), std::string::npos) << name << ": " << twin;
        EXPECT_EQ(colourless, with_controls_blank(plain)) << name << ": " << twin;
    }
}

TEST(AnsiRun, EachTwinWithoutItsColoursIsItsBulletinForEveryLog) {
    std::vector<Board> boards = {
        {"sample", sample_log(), {"The", "Glimmerdowns", "BBS"}},
        {"empty log", "", {}},
        {"no header", small_log(), {}},
        {"hostile header", small_log(), {"\x1B[2J\x1B[31m", "bell\x07", "cr\r", "del\x7F", "[0m", "\x1B"}},
        {"header of numbers and glyphs", small_log(), {"BBS", "2000", "\xE2\x96\x88\xE2\x94\x80"}},
        {"the longest header", small_log(), {std::string(100, 'W')}},
    };
    // What a run of these says and ends with is what it would say without --ansi.
    const std::size_t compared = boards.size();
    for (std::vector<Board> more : {run_corpus(), expanded_corpus()}) {
        boards.insert(boards.end(), more.begin(), more.end());
    }
    ASSERT_GT(boards.size(), 100U);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const Board& board = boards[i];
        TempDir dir;
        const RunOutcome outcome = run_board(dir, board, {"-q", "--ansi"});
        expect_twins_are_their_bulletins(dir, board.name);
        if (i >= compared) {
            continue;
        }
        TempDir plain;
        const RunOutcome without = run_board(plain, board, {"-q"});
        EXPECT_EQ(outcome.status, without.status) << board.name;
        EXPECT_EQ(outcome.errors, without.errors) << board.name;
        if (outcome.status == 0) {
            EXPECT_TRUE(dir.exists("general.ans")) << board.name;
        }
    }
}

// The sample's four twins, a line for each of its bulletin's, beside bulletins, JSON and page
// of the same bytes as without --ansi.
TEST(AnsiRun, TheSampleWritesFourTwinsAndChangesNothingElse) {
    const Board sample{"sample", sample_log(), {"The", "Glimmerdowns", "BBS"}};
    TempDir with;
    TempDir without;
    ASSERT_EQ(run_board(with, sample, {"-q", "--ansi", "--json", "t.json", "--html", "t.html"}).status, 0);
    ASSERT_EQ(run_board(without, sample, {"-q", "--json", "t.json", "--html", "t.html"}).status, 0);
    EXPECT_EQ(with.entries(),
              (std::vector<std::string>{"bullet.ans", "bullet.bul", "callers.log", "door.ans", "door.bul",
                                        "general.ans", "general.bul", "t.html", "t.json", "time.ans", "time.bul"}));
    for (const std::string name : {"general.bul", "time.bul", "bullet.bul", "door.bul", "t.json", "t.html"}) {
        EXPECT_EQ(with.read(name), without.read(name)) << name;
    }
    for (const auto& [bulletin, twin] : twins) {
        const std::vector<AnsiLine> lines = read_ansi(with.read(twin));
        EXPECT_EQ(lines.size(), with.read(bulletin).size() / 80) << twin;
        for (const AnsiLine& line : lines) {
            EXPECT_TRUE(line.ends_in_reset) << twin;
            EXPECT_EQ(line.cells.size(), 78U) << twin;
        }
    }
}

// A twin is an output like its bulletin: taken under the name the board's folder has, kept
// from being the log or another output, written where -o says, whole or not at all.
TEST(AnsiRun, ATwinIsWrittenUnderTheBulletinsRules) {
    {
        TempDir dir;
        dir.write("callers.log", small_log());
        const RunOutcome outcome = run_in(dir, {"-q", "--ansi", "--json", "general.ans", "/G"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.errors,
                  "tambrix: --ansi and --json would write one file ('general.ans' and 'general.ans'); give each its "
                  "own\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"callers.log"});
    }
    {
        TempDir dir;
        ASSERT_TRUE(std::filesystem::create_directories(dir.file("bbs/month")));
        dir.write("bbs/callers.log", small_log());
        const RunOutcome outcome = run_in(dir, {"-q", "-C", "bbs", "-o", "month", "--ansi", "/T", "/D"});
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(without_sgr(dir.read("bbs/month/time.ans")), dir.read("bbs/month/time.bul"));
        EXPECT_EQ(without_sgr(dir.read("bbs/month/door.ans")), dir.read("bbs/month/door.bul"));
        EXPECT_FALSE(dir.exists("bbs/time.ans"));
    }
}

// The twin fails as a bulletin would, at its turn: the bulletin before it stands, nothing
// after it is written, and the old twin keeps its bytes.
// (Not MemoryFiles: the twins' tests run on Windows too, where no POSIX call is made.)
class TwinsCannotBeWritten final : public PlatformFiles {
public:
    Replacement replace(FolderId folder, const std::string& name, std::string_view bytes,
                        std::span<const FileIdentity> keep) override {
        if (name.ends_with(".ans")) {
            return {ReplaceResult::cannot_write, {EIO}};
        }
        return PlatformFiles::replace(folder, name, bytes, keep);
    }
};

TEST(AnsiRun, ATwinThatCannotBeWrittenEndsTheRunAndKeepsTheOldOne) {
    TempDir dir;
    dir.write("callers.log", small_log());
    dir.write("time.ans", "last night's");
    TwinsCannotBeWritten files;
    const RunOutcome outcome = run_in(dir, {"-q", "--ansi", "/T", "/G"}, files);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors.rfind("tambrix: Error - Can't write output file (time.ans: ", 0), 0U) << outcome.errors;
    EXPECT_EQ(dir.read("time.ans"), "last night's");
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    EXPECT_FALSE(dir.exists("general.bul"));
}

#ifndef _WIN32
// On a folder whose names keep their letter case, the board's own upper-case name is the one
// replaced.
TEST(AnsiRun, ATwinIsReplacedUnderTheNameTheBoardGaveIt) {
    TempDir dir;
    dir.write("callers.log", small_log());
    dir.write("GENERAL.ANS", "the board's old colour bulletin");
    const RunOutcome outcome = run_in(dir, {"-q", "--ansi", "/G"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GENERAL.ANS", "callers.log", "general.bul"}));
    EXPECT_EQ(without_sgr(dir.read("GENERAL.ANS")), dir.read("general.bul"));
}

TEST(AnsiRun, ATwinLinkedToTheLogIsRefusedAndAReplacedOneKeepsItsMode) {
    TempDir dir;
    dir.write("callers.log", small_log());
    dir.write("general.ans", "old");
    std::filesystem::permissions(dir.file("general.ans"), std::filesystem::perms(0640));
    std::filesystem::create_symlink("callers.log", dir.file("time.ans"));
    const RunOutcome outcome = run_in(dir, {"-q", "--ansi", "/G", "/T"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "tambrix: Error - Can't open output file (time.ans: is the callers log)\n");
    EXPECT_EQ(dir.read("callers.log"), small_log());
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    EXPECT_FALSE(dir.exists("general.bul"));  // made after the time page's twin
    EXPECT_EQ(dir.read("general.ans"), "old");

    const RunOutcome general = run_in(dir, {"-q", "--ansi", "/G"});
    EXPECT_EQ(general.status, 0) << general.errors;
    EXPECT_EQ(std::filesystem::status(dir.file("general.ans")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(without_sgr(dir.read("general.ans")), dir.read("general.bul"));
}
#endif

// --sauce: each twin ends in Ctrl-Z and the record that describes it; the same log gives the
// same bytes on every run.
struct SauceRunCase {
    const char* name;
    std::string log;
    std::vector<std::string> words;
    std::string_view title;  // the record's 35 bytes
    std::string_view date;
};

TEST(AnsiRun, SauceEndsEachTwinWithItsRecord) {
    const SauceRunCase cases[] = {
        {"sample", sample_log(), {"The", "Glimmerdowns", "BBS"}, "The Glimmerdowns BBS               ", "19930321"},
        {"no calendar date",
         dos_lines({"CALLER # 1  ANN", connection_line(8, 1, 2400, "02-30-93")}),
         {"A", "header", "longer", "than", "the", "title", "field", "of", "the", "record"},
         "A header longer than the title fiel",
         "        "},
        // The period an empty log prints is a day of the calendar.
        {"empty log", "", {}, "                                   ", "19800101"},
    };
    for (const SauceRunCase& c : cases) {
        const Board board{c.name, c.log, c.words};
        TempDir dir;
        const RunOutcome outcome = run_board(dir, board, {"-q", "--ansi", "--sauce"});
        ASSERT_EQ(outcome.status, 0) << c.name << outcome.errors;
        TempDir again;
        ASSERT_EQ(run_board(again, board, {"-q", "--ansi", "--sauce"}).status, 0);
        for (const auto& [bulletin, twin] : twins) {
            const std::string file = dir.read(twin);
            EXPECT_EQ(file, again.read(twin)) << c.name << ": " << twin;
            ASSERT_GT(file.size(), 129U) << twin;
            const std::string_view text = std::string_view(file).substr(0, file.size() - 129);
            const std::string_view record = std::string_view(file).substr(file.size() - 128);
            EXPECT_EQ(file[text.size()], '\x1A') << twin;
            EXPECT_EQ(text.find('\x1A'), std::string_view::npos) << twin;
            EXPECT_EQ(without_sgr(text), with_controls_blank(dir.read(bulletin))) << twin;
            EXPECT_EQ(record.substr(0, 7), "SAUCE00") << twin;
            EXPECT_EQ(record.substr(7, 35), c.title) << c.name << ": " << twin;
            EXPECT_EQ(record.substr(82, 8), c.date) << c.name << ": " << twin;
            const auto byte = [&record](std::size_t at) { return static_cast<unsigned char>(record[at]); };
            const std::uint32_t file_size = byte(90) | byte(91) << 8U | byte(92) << 16U | byte(93) << 24U;
            EXPECT_EQ(file_size, text.size()) << twin;
            EXPECT_EQ(byte(96) | byte(97) << 8U, 80U) << twin;
            EXPECT_EQ(byte(98) | byte(99) << 8U, dir.read(bulletin).size() / 80) << twin;
        }
    }
}

TEST(AnsiRun, SauceWithoutAnsiIsAUsageError) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"--sauce", "/G"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.errors, "tambrix: option '--sauce' needs '--ansi'; try 'tambrix --help'\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"callers.log"});
}

}  // namespace
}  // namespace tambrix::test
