// The output set alone, over a file system in memory: what each kind of name leads to, which
// way it is written, and the refusal a run turns into its message.
#include "driver/outputs.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "memory_files.h"

namespace tambrix::test {
namespace {

const std::string log_bytes = "CALLER # 1\r\n";

// A board's folder in memory with its log, and a set that writes there.
struct Board {
    Board() {
        files.put("callers.log", log_bytes);
        folder = files.open_folder(current_folder, ".").folder;
        outputs.in_folder({.id = folder, .error = {}, .shown = {.outer = "bbs", .inner = {}}});
    }
    ~Board() { files.close_folder(folder); }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    OutputId bulletin(const char* name) { return outputs.add({.name = name, .asked_by = "/G", .dos_name = true}); }
    OutputId json(const char* name) { return outputs.add({.name = name, .asked_by = "--json", .may_stream = true}); }
    // Looks every output up and plans them against the log as it stands.
    std::optional<std::pair<OutputId, OutputId>> plan() {
        outputs.look_up();
        const LookUp log = files.look_up(folder, "callers.log");
        return outputs.plan({.kept = {{log.identity, "the callers log"}}, .standard_output = {}, .standard_error = {}});
    }

    MemoryFiles files;
    FolderId folder = no_folder;
    std::ostringstream out;
    std::ostringstream errors;
    OutputSet outputs{files, &out, errors};
};

TEST(OutputSet, EachNameIsWrittenTheWayItLeadsTo) {
    struct Case {
        const char* name;
        void (*prepare)(MemoryFiles&);
        OutputWay way;
        const char* written;  // the regular file that holds the bytes after the write, "" for none
    };
    const Case cases[] = {
        {"t.json", [](MemoryFiles&) {}, OutputWay::replace, "t.json"},
        {"t.json", [](MemoryFiles& f) { f.put("t.json", "old"); }, OutputWay::replace, "t.json"},
        {"-", [](MemoryFiles&) {}, OutputWay::standard_output, ""},
        {"p", [](MemoryFiles& f) { f.make_fifo("p", 0644, true); }, OutputWay::stream, ""},
        {"link.json", [](MemoryFiles& f) { f.make_link("link.json", "callers.log"); }, OutputWay::kept, ""},
        {"callers.log", [](MemoryFiles&) {}, OutputWay::kept, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        c.prepare(board.files);
        const OutputId id = board.json(c.name);
        EXPECT_EQ(board.plan(), std::nullopt);
        EXPECT_EQ(board.outputs[id].way, c.way);
        const Written written = board.outputs.write(id, "{}");
        EXPECT_EQ(written.refusal, c.way == OutputWay::kept ? Refusal::kept : Refusal::none);
        if (c.way == OutputWay::kept) {
            EXPECT_EQ(written.kept_as, "the callers log");
        }
        if (*c.written != '\0') {
            ASSERT_NE(board.files.contents(c.written), nullptr);
            EXPECT_TRUE(board.files.contents(c.written)->ends_with("{}"));
        }
        EXPECT_EQ(board.out.str(), c.way == OutputWay::standard_output ? "{}" : "");
        EXPECT_EQ(*board.files.contents("callers.log"), log_bytes);
    }
}

TEST(OutputSet, ABulletinIsTakenUnderTheNameTheFolderHasOrRefusedBetweenTwo) {
    Board one;
    one.files.put("GENERAL.BUL", "old");
    const OutputId taken = one.bulletin("general.bul");
    one.plan();
    EXPECT_EQ(one.outputs[taken].name, "GENERAL.BUL");
    EXPECT_EQ(one.outputs[taken].shown, "bbs/GENERAL.BUL");
    EXPECT_EQ(one.outputs.write(taken, "new").refusal, Refusal::none);
    EXPECT_EQ(*one.files.contents("GENERAL.BUL"), "new");
    EXPECT_EQ(one.files.contents("general.bul"), nullptr) << "a second name the board would never show";

    Board two;
    two.files.put("GENERAL.BUL", "old");
    two.files.put("General.bul", "old");
    const OutputId refused = two.bulletin("general.bul");
    two.plan();
    EXPECT_EQ(two.outputs[refused].rivals, (std::vector<std::string>{"GENERAL.BUL", "General.bul"}));
    EXPECT_EQ(two.outputs.write(refused, "new").refusal, Refusal::rivals);
    EXPECT_EQ(*two.files.contents("GENERAL.BUL"), "old");
}

TEST(OutputSet, TwoOutputsThatAreOneFileArePlannedAsAPair) {
    Board board;
    board.bulletin("time.bul");
    board.bulletin("general.bul");
    board.json("general.bul");
    EXPECT_EQ(board.plan(), (std::pair<OutputId, OutputId>{1, 2}));
}

// A name that leads to a file of the run by a way the look-up could not see (a link put there
// meanwhile) is refused at its write, naming what the run made there.
TEST(OutputSet, AFileTheRunMadeIsNotWrittenOverByALaterOutput) {
    Board board;
    const OutputId bulletin = board.bulletin("general.bul");
    const OutputId json = board.json("t.json");
    EXPECT_EQ(board.plan(), std::nullopt);
    board.files.make_link("t.json", "general.bul");
    EXPECT_EQ(board.outputs.write(bulletin, "bulletin").refusal, Refusal::none);
    const Written written = board.outputs.write(json, "{}");
    EXPECT_EQ(written.refusal, Refusal::kept);
    EXPECT_EQ(written.kept_as, "bbs/general.bul, written by this run");
    EXPECT_EQ(*board.files.contents("general.bul"), "bulletin");
}

TEST(OutputSet, AWriteThatFailsSaysWhyAndKeepsTheOldFile) {
    Board board;
    board.files.put("t.json", "old");
    const OutputId id = board.json("t.json");
    board.plan();
    board.files.fail_call(1, MemoryFiles::Failure::persistent, ENOSPC, MemoryFiles::Op::write);
    const Written written = board.outputs.write(id, "{}");
    EXPECT_EQ(written.refusal, Refusal::cannot_write);
    EXPECT_EQ(written.error.code, ENOSPC);
    EXPECT_EQ(*board.files.contents("t.json"), "old");
}

// Another run's cleanup may hold a new temporary file's lock for a moment, find its maker
// alive and leave it: the maker takes its next name and leaves nothing behind.
TEST(OutputSet, ATemporaryFileWhoseLockAnotherRunHeldIsNotLeftBehind) {
    Board board;
    const OutputId id = board.json("t.json");
    board.plan();
    board.files.fail_call(1, MemoryFiles::Failure::transient, EWOULDBLOCK, MemoryFiles::Op::lock);
    EXPECT_EQ(board.outputs.write(id, "{}").refusal, Refusal::none);
    EXPECT_EQ(*board.files.contents("t.json"), "{}");
    char first[32];
    std::snprintf(first, sizeof first, ".tambrix-%010d-00.tmp", static_cast<int>(getpid()));
    EXPECT_EQ(board.files.contents(first), nullptr) << first << " was left behind";
}

// /dev/tty is known as the terminal it opens, which the process status tells in the kernel's
// encoding: the command's name may hold parentheses and blanks, and a minor number of 256
// or more is spread over high bits, up to the sign bit of the printed number.
TEST(ControllingTerminal, IsReadFromTheProcessStatusInTheKernelsEncoding) {
    struct Case {
        const char* name;
        std::optional<std::string> status;  // /proc/self/stat; none: no /proc
        std::optional<dev_t> terminal;
    };
    const std::vector<Case> cases = {
        {"pts/0", "812 (tambrix) S 1 812 812 34816 812 4194304", makedev(136, 0)},
        {"a name with ') S 5 '", "812 (a) S 5 (b) R 1 812 812 34817 812 0", makedev(136, 1)},
        {"pts/300", "812 (tambrix) S 1 812 812 1083436 812 0", makedev(136, 300)},
        {"pts/524288", "812 (tambrix) S 1 812 812 -2147448832 812 0", makedev(136, 524288)},
        {"the first serial line", "812 (tambrix) S 1 812 812 1088 812 0", makedev(4, 64)},
        {"no terminal", "812 (tambrix) S 1 812 812 0 -1 0", std::nullopt},
        {"no /proc", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        if (c.status) {
            files.make_directory("/proc");
            files.make_directory("/proc/self");
            files.put("/proc/self/stat", *c.status + "\n");
        }
        EXPECT_EQ(files.controlling_terminal(), c.terminal);
        EXPECT_EQ(files.open_descriptors(), 0U);
    }
}

}  // namespace
}  // namespace tambrix::test
