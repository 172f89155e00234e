// What a run may write, held against the real binary the way a hostile host or a careless
// sysop would try it: names, links and descriptors that lead to the callers log, standard
// output's and error's own files, FIFOs and devices, two outputs that are one file, another
// user's bulletin, a folder that cannot be listed, a run at work in another pid namespace.
// After every run the log and every file that is no output asked for keep their bytes.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "harness.h"

namespace tambrix::test {
namespace {

using Names = std::vector<std::string>;

std::string bytes_of(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (file != nullptr) {
        char chunk[65536];
        for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            bytes.append(chunk, got);
        }
        std::fclose(file);
    }
    return bytes;
}

// A board folder `d` inside a scratch folder, with the sample log in it.
struct Board {
    Board() : log(example_log()) {
        EXPECT_EQ(log.size(), 148512U);
        EXPECT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
        dir.write("d/callers.log", log);
    }
    TempDir dir;
    std::string log;
};

// The JSON a run over the sample log writes, from the program run in-process.
std::string sample_json() {
    Board board;
    const RunOutcome outcome = run_in(board.dir, {"-q", "-C", "d", "--json", "t.json"});
    EXPECT_EQ(outcome.status, 0);
    return board.dir.read("d/t.json");
}

// Runs `line` in sh from the scratch folder, with "$T" the binary (with the line search the
// tests force, a function that runs it so).
Launch shell(const std::string& line) {
    return Launch::program(in_shell("F=$1; t() { \"$0\" ${F:+\"$F\"} \"$@\"; }; T=t; " + line));
}

const std::string cannot_open = "Error - Can't open output file";

// A table's runs, all started at once since each pauses a second: a board for each case,
// made ready by `start`, which gives the run to start in it.
struct Runs {
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::unique_ptr<Child>> children;
};

template <typename Cases, typename Start>
Runs start_each(const Cases& cases, Start start) {
    Runs runs;
    runs.boards.reserve(cases.size());
    runs.children.reserve(cases.size());
    for (const auto& c : cases) {
        Board& board = *runs.boards.emplace_back(std::make_unique<Board>());
        runs.children.push_back(std::make_unique<Child>(board.dir.path(), start(c, board)));
    }
    return runs;
}

TEST(Outputs, NoNameOrLinkOfTheCallersLogIsReplaced) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // after -q -C d
        void (*make)(const TempDir& dir);
        std::string refused;  // as the error line names it
        Names written;        // the bulletins before it
    };
    const auto nothing = [](const TempDir&) {};
    const std::vector<Case> cases = {
        {"its name", {"--json", "callers.log", "/T"}, nothing, "d/callers.log", {"time.bul"}},
        {"through .", {"--json", "./callers.log"}, nothing, "d/./callers.log", {}},
        {"absolute", {"--json", "ABSOLUTE"}, nothing, "ABSOLUTE", {}},
        {"a link to it",
         {"--json", "link.json", "/G"},
         [](const TempDir& dir) { ASSERT_EQ(::symlink("callers.log", dir.file("d/link.json").c_str()), 0); },
         "d/link.json",
         {"general.bul"}},
        {"a hard link of it",
         {"--json", "hard.json"},
         [](const TempDir& dir) {
             ASSERT_EQ(::link(dir.file("d/callers.log").c_str(), dir.file("d/hard.json").c_str()), 0);
         },
         "d/hard.json",
         {}},
        {"a bulletin linked to it",
         {"/T", "/G", "/B"},
         [](const TempDir& dir) { ASSERT_EQ(::symlink("callers.log", dir.file("d/general.bul").c_str()), 0); },
         "d/general.bul",
         {"time.bul"}},
        {"a bulletin linked to it through another folder",
         {"/G"},
         [](const TempDir& dir) {
             ASSERT_EQ(::mkdir(dir.file("d/files").c_str(), 0755), 0);
             ASSERT_EQ(::symlink("../callers.log", dir.file("d/files/general.bul").c_str()), 0);
             ASSERT_EQ(::symlink("files/general.bul", dir.file("d/general.bul").c_str()), 0);
         },
         "d/general.bul",
         {}},
    };
    const Runs runs = start_each(cases, [](const Case& c, Board& board) {
        c.make(board.dir);
        std::vector<std::string> arguments = {"-C", "d"};
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument == "ABSOLUTE" ? board.dir.file("d/callers.log") : argument);
        }
        return Launch(arguments);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Board& board = *runs.boards[i];
        const Finished run = runs.children[i]->finish();
        const std::string refused = c.refused == "ABSOLUTE" ? board.dir.file("d/callers.log") : c.refused;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(screen_line(run.out, 24), cannot_open);
        std::string line = "tambrix: ";
        line += cannot_open;
        line += " (" + refused;
        line += ": is the callers log)\n";
        EXPECT_EQ(run.err, line);
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
        for (const std::string& name : c.written) {
            EXPECT_EQ(board.dir.read("d/" + name).size(), name == "general.bul" ? 1440U : 1600U) << name;
        }
        for (const char* name : {"time.bul", "general.bul", "bullet.bul"}) {
            const bool written = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            struct stat info {};
            if (!written && ::lstat(board.dir.file(std::string("d/") + name).c_str(), &info) == 0) {
                EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " was made after the refusal";
            }
        }
    }
}

// The JSON goes through what is no regular file, and through standard output's or error's
// own file, appending: nothing there is replaced, and what was there stays.
TEST(Outputs, StandardStreamsPipesAndDevicesAreWrittenThroughAndNothingIsReplaced) {
    struct Case {
        const char* name;
        std::string line;  // run in the scratch folder; the board is d
        int status;
        std::string err;     // what the run wrote to standard error, as the line left it in err
        std::string before;  // the bytes of `file` before the run
        std::string file;    // what holds the JSON afterwards
        bool with_screen;    // the final screen follows the JSON there
    };
    const std::string old_lines = "1\n2\n3\n";
    const std::vector<Case> cases = {
        // Closed when the run began, standard output takes no JSON, and the run says so.
        {"standard output closed", "\"$T\" -C d --json /dev/stdout /T </dev/null >&- 2>err; echo $? >status", 1,
         "tambrix: " + cannot_open + " (/dev/stdout: standard output is closed)\n", "", "", false},
        {"standard output closed, by its own name", "\"$T\" -C d --json - /T </dev/null >&- 2>err; echo $? >status", 1,
         "tambrix: " + cannot_open + " (-: standard output is closed)\n", "", "", false},
        {"standard input and error closed too", "\"$T\" -C d --json /dev/stdout /T <&- >&- 2>&-; echo $? >status", 1,
         "", "", "", false},
        {"standard output appended to a file", "\"$T\" -C d --json /dev/stdout /T >>cron.log 2>err; echo $? >status", 0,
         "", old_lines, "cron.log", true},
        {"standard output written over a file", "\"$T\" -C d --json /dev/stdout /T >cron.log 2>err; echo $? >status", 0,
         "", old_lines, "cron.log", true},
        {"standard error appended to a file",
         "\"$T\" -q -C d --json /proc/self/fd/2 /T 2>>cron.log; echo $? >status; : >err", 0, "", old_lines, "cron.log",
         false},
        // The shell holds the FIFO open for reading (and writing, so that opening it waits for
        // nobody) before the run starts, and takes what came in one read afterwards.
        {"a FIFO with a reader",
         "mkfifo d/fifo && exec 3<>d/fifo && \"$T\" -q -C d --json fifo /T 2>err; echo $? >status; "
         "dd bs=65536 count=1 <&3 >cron.log 2>/dev/null",
         0, "", "", "cron.log", false},
        {"a FIFO without one", "mkfifo d/fifo && \"$T\" -q -C d --json fifo /T 2>err; echo $? >status", 1,
         "tambrix: " + cannot_open + " (d/fifo: No such device or address)\n", "", "", false},
        {"the null device", "\"$T\" -q -C d --json /dev/null /T 2>err; echo $? >status", 0, "", "", "", false},
    };
    const std::string json = sample_json();
    const Runs runs = start_each(cases, [](const Case& c, Board& board) {
        if (!c.file.empty() && !c.before.empty()) {
            board.dir.write(c.file, c.before);
        }
        return shell(c.line);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Board& board = *runs.boards[i];
        const Finished run = runs.children[i]->finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(board.dir.read("status"), std::to_string(c.status) + "\n");
        if (board.dir.exists("err")) {
            EXPECT_EQ(board.dir.read("err"), c.err);
        }
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
        EXPECT_EQ(board.dir.read("d/time.bul").size(), 1600U);
        if (!c.file.empty()) {
            const std::string got = board.dir.read(c.file);
            const std::string before = c.line.find(" >cron.log") != std::string::npos ? "" : c.before;
            EXPECT_EQ(got.substr(0, before.size() + json.size()), before + json);
            if (c.with_screen) {
                EXPECT_EQ(screen_line(got.substr(before.size() + json.size()), 24), "");
                EXPECT_EQ(std::count(got.begin(), got.end(), '\n'),
                          std::count(before.begin(), before.end(), '\n') + 1 + 25);
            } else {
                EXPECT_EQ(got.size(), before.size() + json.size());
            }
        }
        Names expected = {"d", "status"};
        if (board.dir.exists("err")) {
            expected.push_back("err");
        }
        if (!c.file.empty()) {
            expected.push_back(c.file);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(board.dir.entries(), expected);
    }
}

// The JSON is data: a reader that went away before it came lost it, and the run says so.
// The final screen alone may go unread, as it always could.
// The web page is held to the same rule as the JSON: never the log under any name, never
// another output, and through a standard stream's own file or a FIFO as a stream.
TEST(Outputs, ThePageIsHeldToTheSameRuleAsTheJson) {
    struct Case {
        const char* name;
        std::string line;  // run in the scratch folder; the board is d
        int status;
        std::string err;
        std::string file;  // what holds the page afterwards, after "1\n2\n3\n" when it is cron.log
        Names bulletins;   // written by the run
    };
    const std::string refused = "tambrix: " + cannot_open + " (d/callers.log: is the callers log)\n";
    const std::vector<Case> cases = {
        {"the log", "\"$T\" -q -C d --html callers.log /T 2>err; echo $? >status", 1, refused, "", {"time.bul"}},
        {"a link to the log",
         "ln -s callers.log d/link.html && \"$T\" -q -C d --html link.html /T 2>err; echo $? >status",
         1,
         "tambrix: " + cannot_open + " (d/link.html: is the callers log)\n",
         "",
         {"time.bul"}},
        {"a bulletin of the run",
         "\"$T\" -q -C d --html general.bul /G /T 2>err; echo $? >status",
         2,
         "tambrix: /G and --html would write one file ('d/general.bul' and 'd/general.bul'); give each its own\n",
         "",
         {}},
        {"the JSON file",
         "\"$T\" -q -C d --json s.x --html s.x /T 2>err; echo $? >status",
         2,
         "tambrix: --json and --html would write one file ('d/s.x' and 'd/s.x'); give each its own\n",
         "",
         {}},
        {"standard output appended to a file",
         "\"$T\" -q -C d --html /dev/stdout /T >>cron.log 2>err; echo $? >status",
         0,
         "",
         "cron.log",
         {"time.bul"}},
        {"a FIFO with a reader",
         "mkfifo d/fifo && { timeout 20 cat d/fifo >got & \"$T\" -q -C d --html fifo /T 2>err; echo $? >status; "
         "wait; }",
         0,
         "",
         "got",
         {"time.bul"}},
    };
    std::string page;
    {
        Board board;
        EXPECT_EQ(run_in(board.dir, {"-q", "-C", "d", "--html", "p.html", "/T"}).status, 0);
        page = board.dir.read("d/p.html");
        ASSERT_TRUE(page.starts_with("<!DOCTYPE html>"));
    }
    const std::string old_lines = "1\n2\n3\n";
    const Runs runs = start_each(cases, [&](const Case& c, Board& board) {
        board.dir.write("cron.log", old_lines);
        return shell(c.line);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Board& board = *runs.boards[i];
        const Finished run = runs.children[i]->finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(board.dir.read("status"), std::to_string(c.status) + "\n");
        EXPECT_EQ(board.dir.read("err"), c.err);
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
        EXPECT_EQ(board.dir.read("cron.log"), c.file == "cron.log" ? old_lines + page : old_lines);
        if (c.file == "got") {
            EXPECT_EQ(board.dir.read("got"), page);
        }
        for (const char* name : {"time.bul", "general.bul"}) {
            const bool written = std::find(c.bulletins.begin(), c.bulletins.end(), name) != c.bulletins.end();
            EXPECT_EQ(board.dir.exists(std::string("d/") + name), written) << name;
        }
    }
}

TEST(Outputs, TheJsonLostToAReaderThatWentAwayFailsTheRun) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"$T\" -C d --json - /T", "tambrix: write error on standard output: Broken pipe\n"},
        {"\"$T\" -C d --json /dev/stdout /T", "tambrix: write error on standard output: Broken pipe\n"},
        {"\"$T\" -C d /T", ""},
    };
    const Runs runs = start_each(cases, [](const std::pair<std::string, std::string>& c, Board&) {
        // Standard output a FIFO whose one reader is gone before the run starts: the shell
        // opens it for reading and writing, opens it for writing, and closes the first.
        return shell("mkfifo p && exec 4<>p 5>p 4<&- && trap '' PIPE && " + c.first + " >&5 2>err; echo $? >status");
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        const Board& board = *runs.boards[i];
        EXPECT_EQ(runs.children[i]->finish().status, 0);
        EXPECT_EQ(board.dir.read("status"), cases[i].second.empty() ? "0\n" : "1\n");
        EXPECT_EQ(board.dir.read("err"), cases[i].second);
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
        EXPECT_EQ(board.dir.read("d/time.bul").size(), 1600U);
    }
}

// A board that runs as its own user keeps updating the bulletins that root's cron job
// replaced: each replacement keeps the old file's owner and group, and its mode. Where the
// run may not give them (not root, not the owner), it says so and writes the bulletin.
TEST(Outputs, AReplacedFileKeepsItsOwnerAndGroup) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const User other = unprivileged_user();
    {
        Board board;
        board.dir.write("d/time.bul", "the board's own\r\n");
        board.dir.write("d/general.bul", "root's own\r\n");
        ASSERT_EQ(::chown(board.dir.file("d/time.bul").c_str(), other.uid, other.gid), 0);
        ASSERT_EQ(::chmod(board.dir.file("d/time.bul").c_str(), 0640), 0);
        const Finished run = run_child(board.dir.path(), Launch({"-q", "-C", "d", "/T", "/G", "--json", "t.json"}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        struct stat time {};
        struct stat general {};
        ASSERT_EQ(::stat(board.dir.file("d/time.bul").c_str(), &time), 0);
        ASSERT_EQ(::stat(board.dir.file("d/general.bul").c_str(), &general), 0);
        EXPECT_EQ(time.st_uid, other.uid);
        EXPECT_EQ(time.st_gid, other.gid);
        EXPECT_EQ(time.st_mode & 07777, 0640U);
        EXPECT_EQ(time.st_size, 1600);
        EXPECT_EQ(general.st_uid, 0U);
        EXPECT_EQ(general.st_size, 1440);
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
    }
    // The other way round: the board's user over a bulletin that root left writable to all.
    const UnprivilegedArea area;
    Board board;
    board.dir.write("d/time.bul", "root's own\r\n");
    ASSERT_EQ(::chmod(board.dir.file("d/time.bul").c_str(), 0666), 0);
    ASSERT_EQ(::chown(board.dir.path().c_str(), other.uid, other.gid), 0);
    ASSERT_EQ(::chown(board.dir.file("d").c_str(), other.uid, other.gid), 0);
    const Finished run = run_child(board.dir.path(), Launch({"-q", "-C", "d", "/T"}).as_unprivileged(area));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "tambrix: d/time.bul: written without the old file's owner and group (Operation not permitted)\n");
    struct stat time {};
    ASSERT_EQ(::stat(board.dir.file("d/time.bul").c_str(), &time), 0);
    EXPECT_EQ(time.st_uid, other.uid);
    EXPECT_EQ(time.st_size, 1600);
    EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
}

// Write and search but no read: the bulletins can be made there; only the listing of stale
// temporary files is left out, without a word.
TEST(Outputs, AFolderThatCannotBeListedStillTakesItsBulletins) {
    const UnprivilegedArea area;
    Board board;
    const User other = unprivileged_user();
    if (running_as_root()) {
        ASSERT_EQ(::chown(board.dir.path().c_str(), other.uid, other.gid), 0);
        ASSERT_EQ(::chown(board.dir.file("d").c_str(), other.uid, other.gid), 0);
    }
    // Its owner, the run's user, may write and search it but not list it.
    ASSERT_EQ(::chmod(board.dir.file("d").c_str(), 0333), 0);
    const Finished run =
        run_child(board.dir.path(), Launch({"-q", "-C", "d", "/T", "/G", "--json", "t.json"}).as_unprivileged(area));
    ASSERT_EQ(::chmod(board.dir.file("d").c_str(), 0755), 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(board.dir.read("d/time.bul").size(), 1600U);
    EXPECT_EQ(board.dir.read("d/general.bul").size(), 1440U);
    EXPECT_EQ(board.dir.read("d/t.json"), sample_json());
    EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
}

// Standard output or error that is the callers log, or a file that an output replaces, is
// refused before anything is written to it: one line on standard error naming it (none where
// standard error is that file), exit 1, the log's bytes as they were and no bulletin made.
TEST(Outputs, AStandardStreamThatIsTheLogIsRefusedBeforeAnyWrite) {
    struct Case {
        const char* name;
        std::string line;  // run in the board's folder
        std::string err;   // standard error, as left in `err` where the line has one
    };
    const std::string refused =
        "tambrix: Error - Can't write standard output (it is callers.log, the callers log); "
        "nothing was written\n";
    const std::vector<Case> cases = {
        {"the JSON", "cd d && \"$T\" --json - >>callers.log 2>../err; echo $? >../status", refused},
        {"the page", "cd d && \"$T\" --html - >>callers.log 2>../err; echo $? >../status", refused},
        {"the final screen", "cd d && \"$T\" /G >>callers.log 2>../err; echo $? >../status", refused},
        {"the JSON named and the screen",
         "cd d && \"$T\" --json /dev/stdout >>callers.log 2>../err; echo $? >../status", refused},
        {"standard error", "cd d && \"$T\" -q /G 2>>callers.log; echo $? >../status; : >../err", ""},
        {"both", "cd d && \"$T\" /G >>callers.log 2>&1; echo $? >../status; : >../err", ""},
        {"a bulletin's file", "cd d && \"$T\" /G /T >general.bul 2>../err; echo $? >../status",
         "tambrix: Error - Can't write standard output (it is general.bul, which /G replaces); nothing was "
         "written\n"},
    };
    const Runs runs = start_each(cases, [](const Case& c, Board&) { return shell(c.line); });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Board& board = *runs.boards[i];
        const Finished run = runs.children[i]->finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(board.dir.read("status"), "1\n");
        EXPECT_EQ(board.dir.read("err"), c.err);
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
        EXPECT_FALSE(board.dir.exists("d/time.bul"));
        EXPECT_EQ(board.dir.exists("d/general.bul") ? board.dir.read("d/general.bul") : "", "");
    }
}

// Two outputs through one stream, whatever its names, would run their documents together:
// a usage error before anything is written, as for two names of one file. The screen is no
// such output: the JSON through /dev/stdout with the final screen after it is as it was.
TEST(Outputs, TwoOutputsThroughOneStreamAreAUsageError) {
    struct Case {
        std::string json;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"-", "/dev/stdout"},
        {"/dev/stdout", "-"},
        {"/proc/self/fd/1", "/dev/fd/1"},
        {"/dev/stderr", "/proc/self/fd/2"},
    };
    const Runs runs = start_each(cases, [](const Case& c, Board&) {
        return shell("\"$T\" -q -C d /T --json " + c.json + " --html " + c.html + " >out 2>err; echo $? >status");
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.json + " and " + c.html);
        const Board& board = *runs.boards[i];
        const Finished run = runs.children[i]->finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(board.dir.read("status"), "2\n");
        EXPECT_EQ(board.dir.read("err"), "tambrix: --json and --html would write one file ('" + c.json + "' and '" +
                                             c.html + "'); give each its own\n");
        EXPECT_EQ(board.dir.read("out"), "");
        EXPECT_FALSE(board.dir.exists("d/time.bul"));
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
    }
}

// The terminal is one stream under any of its names: /dev/tty and the pseudo-terminal's own
// name, as the JSON and the page or as one of them and standard output, run together just
// as two names of one file would. Another device is another stream.
TEST(Outputs, TwoNamesOfOneTerminalAreOneStream) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pts = ::ptsname(master);
    // Held open here too, so that the terminal outlives each run, and drained while a run
    // writes: what a faulty run wrote there would otherwise fill it and hold the run.
    const int held = ::open(pts.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    struct Case {
        std::string json;
        std::string html;
        std::string output;  // standard output's name in the terminal; the pipe when empty
        int status;
    };
    const std::vector<Case> cases = {
        {"/dev/tty", pts, "", 2},  {pts, "/dev/tty", "", 2},         {"/dev/tty", "-", pts, 2},
        {pts, "-", "/dev/tty", 2}, {"/dev/tty", "/dev/null", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json + " and " + c.html + (c.output.empty() ? "" : ", standard output " + c.output));
        Board board;
        std::string shown;
        std::atomic<bool> ended{false};
        std::thread drain([&] {
            pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
            for (bool last = false; !last;) {
                last = ended;
                char chunk[4096];
                while (::poll(&ready, 1, last ? 0 : 20) > 0 && (ready.revents & POLLIN) != 0) {
                    const ssize_t got = ::read(master, chunk, sizeof chunk);
                    if (got <= 0) {
                        break;
                    }
                    shown.append(chunk, static_cast<std::size_t>(got));
                }
            }
        });
        const Finished run = run_child(
            board.dir.file("d"), Launch({"-q", "/T", "--json", c.json, "--html", c.html}).in_terminal(pts, c.output));
        ended = true;
        drain.join();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.status == 0 ? ""
                                         : "tambrix: --json and --html would write one file ('" + c.json + "' and '" +
                                               c.html + "'); give each its own\n");
        EXPECT_EQ(board.dir.exists("d/time.bul"), c.status == 0);
        EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
        // What came through the terminal: the JSON alone where the run went on, else nothing.
        EXPECT_EQ(shown.empty(), c.status != 0) << shown.substr(0, 80);
        EXPECT_TRUE(shown.empty() || shown.starts_with("{")) << shown.substr(0, 80);
    }
    ::close(held);
    ::close(master);
}

// Runs at once in one folder replace each other's bulletins all the time: the files a run
// made are known to it by something no other run can take while it lives, so none of them
// ever takes another's new file for one of its own. Every run ends well, and every file is
// whole. TAMBRIX_CONCURRENT_ROUNDS sets the rounds (3 here; 100 to try it hard).
TEST(Outputs, RunsAtOnceInOneFolderNeverTakeEachOthersFiles) {
    constexpr int at_once = 20;
    const char* asked = std::getenv("TAMBRIX_CONCURRENT_ROUNDS");
    const int rounds = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 3;
    Board board;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<Child>> runs;
        runs.reserve(at_once);
        for (int i = 0; i < at_once; ++i) {
            runs.push_back(std::make_unique<Child>(board.dir.file("d"), Launch({"-q", "/G", "/T", "/B", "/D", "--json",
                                                                                "r" + std::to_string(i) + ".json"})));
        }
        for (int i = 0; i < at_once; ++i) {
            const Finished run = runs[static_cast<std::size_t>(i)]->finish();
            EXPECT_EQ(run.status, 0) << "round " << round << ", run " << i << ": " << run.err;
            EXPECT_EQ(run.err, "") << "round " << round << ", run " << i;
        }
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
    EXPECT_EQ(board.dir.read("d/general.bul").size(), 1440U);
    for (const char* bulletin : {"d/time.bul", "d/bullet.bul", "d/door.bul"}) {
        EXPECT_EQ(board.dir.read(bulletin).size(), 1600U) << bulletin;
    }
    const std::string json = sample_json();
    Names expected{"bullet.bul", "callers.log", "door.bul", "general.bul", "time.bul"};
    for (int i = 0; i < at_once; ++i) {
        const std::string name = "r" + std::to_string(i) + ".json";
        EXPECT_EQ(board.dir.read("d/" + name), json) << name;
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    Names in_board;
    for (const auto& entry : std::filesystem::directory_iterator(board.dir.file("d"))) {
        in_board.push_back(entry.path().filename().string());
    }
    std::sort(in_board.begin(), in_board.end());
    EXPECT_EQ(in_board, expected);
}

// The temporary file's name is of one length whatever the output's, so the longest name the
// folder allows is written like any other, new or replaced; one longer still fails with the
// system's reason, and nothing is left behind.
TEST(Outputs, TheLongestNameTheFolderAllowsIsWritten) {
    Board board;
    const long longest = ::pathconf(board.dir.file("d").c_str(), _PC_NAME_MAX);
    ASSERT_GE(longest, 14);
    const std::string json(static_cast<std::size_t>(longest), 'j');
    const std::string page(static_cast<std::size_t>(longest), 'p');
    board.dir.write("d/" + page, "an old page\n");
    const Finished run = run_child(board.dir.path(), Launch({"-q", "-C", "d", "/T", "--json", json, "--html", page}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(board.dir.read("d/" + json), sample_json());
    EXPECT_TRUE(board.dir.read("d/" + page).starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(board.dir.read("d/time.bul").size(), 1600U);

    const std::string too_long = json + "j";
    const Finished refused = run_child(board.dir.path(), Launch({"-q", "-C", "d", "--json", too_long}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tambrix: " + cannot_open + " (d/" + too_long + ": File name too long)\n");
    EXPECT_EQ(board.dir.read("d/callers.log"), board.log);
    Names in_board;
    for (const auto& entry : std::filesystem::directory_iterator(board.dir.file("d"))) {
        in_board.push_back(entry.path().filename().string());
    }
    std::sort(in_board.begin(), in_board.end());
    EXPECT_EQ(in_board, (Names{"callers.log", json, page, "time.bul"}));
}

// A real exFAT drive, made in a file and mounted through FUSE from a loop device, as a
// drive moved between machines is: its names are found in any letter case, and each
// spelling shows an inode number of its own. Made where root has the tools.
class ExfatDrive {
public:
    ExfatDrive() {
        if (!running_as_root()) {
            why_not_ = "only root can mount an exFAT drive (scripts/install-deps.sh installs exfat-fuse)";
            return;
        }
        const std::string image = scratch_.file("image");
        scratch_.write("image", "");
        if (::truncate(image.c_str(), off_t{16} << 20) != 0 || !run({"mkfs.exfat", image})) {
            return;
        }
        const Finished attached = run_child(".", Launch::program({"losetup", "-f", "--show", image}));
        if (attached.status != 0 || attached.out.empty()) {
            return;
        }
        device_ = attached.out.substr(0, attached.out.find('\n'));
        if (::mkdir(scratch_.file("drive").c_str(), 0755) != 0 ||
            !run({"mount.exfat-fuse", "-o", "noatime", device_, scratch_.file("drive")})) {
            return;
        }
        mounted_ = true;
    }
    ExfatDrive(const ExfatDrive&) = delete;
    ExfatDrive& operator=(const ExfatDrive&) = delete;
    ~ExfatDrive() {
        if (mounted_) {
            run({"umount", scratch_.file("drive")});
        }
        if (!device_.empty()) {
            run({"losetup", "-d", device_});
        }
    }
    [[nodiscard]] bool mounted() const { return mounted_; }
    // Why there is no drive, when there is none.
    [[nodiscard]] const std::string& why_not() const { return why_not_; }
    // The drive empty again but for `log` as callers.log; false when it could not be written.
    [[nodiscard]] bool holds_only(const std::string& log) const {
        for (const std::string& name : entries()) {
            std::filesystem::remove(path() + "/" + name);
        }
        FILE* written = std::fopen((path() + "/callers.log").c_str(), "wb");
        if (written == nullptr) {
            return false;
        }
        const bool whole = std::fwrite(log.data(), 1, log.size(), written) == log.size();
        return std::fclose(written) == 0 && whole;
    }
    [[nodiscard]] std::string path() const { return scratch_.file("drive"); }
    [[nodiscard]] Names entries() const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static bool run(const std::vector<std::string>& argv) { return run_child(".", Launch::program(argv)).status == 0; }

    TempDir scratch_;
    std::string device_;
    bool mounted_ = false;
    std::string why_not_ =
        "no exFAT drive could be mounted: exfat-fuse, exfatprogs, /dev/fuse or a loop device is missing";
};

// On a drive whose names ignore letter case, every spelling of a name is one file for every
// rule of the outputs: the log, two outputs that are one file, and the board's own spelling.
TEST(Outputs, OnAnExfatDriveEverySpellingOfANameIsOneFile) {
    ExfatDrive drive;
    if (!drive.mounted()) {
        GTEST_SKIP() << drive.why_not();
    }
    const std::string log = example_log();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string error;
        Names entries;
    };
    const std::vector<Case> cases = {
        {"a bulletin and the JSON",
         {"--json", "GENERAL.BUL", "/G"},
         2,
         "tambrix: /G and --json would write one file ('general.bul' and 'GENERAL.BUL'); give each its own\n",
         {"callers.log"}},
        {"the JSON and the page",
         {"--json", "x.json", "--html", "X.JSON"},
         2,
         "tambrix: --json and --html would write one file ('x.json' and 'X.JSON'); give each its own\n",
         {"callers.log"}},
        {"the log",
         {"--json", "CALLERS.LOG"},
         1,
         "tambrix: " + cannot_open + " (CALLERS.LOG: is the callers log)\n",
         {"callers.log"}},
        {"the board's spelling", {"/G", "--json", "T.JSON"}, 0, "", {"GENERAL.BUL", "T.JSON", "callers.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(drive.holds_only(log));
        if (c.status == 0) {
            FILE* old = std::fopen((drive.path() + "/GENERAL.BUL").c_str(), "wb");
            ASSERT_NE(old, nullptr);
            std::fclose(old);
        }
        std::vector<std::string> arguments{"-q"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Finished run = run_child(drive.path(), Launch(arguments));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(drive.entries(), c.entries);
        EXPECT_EQ(bytes_of(drive.path() + "/callers.log"), log);
        if (c.status == 0) {
            EXPECT_EQ(std::filesystem::file_size(drive.path() + "/GENERAL.BUL"), 1440U);
        }
    }
}

// Standard output or error opened by another spelling of the log, which shows an inode
// number of its own there, is the log all the same: refused before anything is written.
TEST(Outputs, OnAnExfatDriveAStreamSpelledAsTheLogIsTheLog) {
    ExfatDrive drive;
    if (!drive.mounted()) {
        GTEST_SKIP() << drive.why_not();
    }
    const std::string log = example_log();
    const std::string refused =
        "tambrix: Error - Can't write standard output (it is callers.log, the callers log); nothing was written\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"$T\" --json - >>CALLERS.LOG 2>../err; echo $? >../status", refused},
        {"\"$T\" --html /dev/stdout >>Callers.Log 2>../err; echo $? >../status", refused},
        {"\"$T\" /G >>CALLERS.LOG 2>../err; echo $? >../status", refused},
        {"\"$T\" -q /G 2>>CALLERS.LOG; echo $? >../status; : >../err", ""},
    };
    for (const auto& [line, err] : cases) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(drive.holds_only(log));
        const Finished run = run_child(drive.path(), shell(line));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(bytes_of(drive.path() + "/../status"), "1\n");
        EXPECT_EQ(bytes_of(drive.path() + "/../err"), err);
        EXPECT_EQ(drive.entries(), Names{"callers.log"});
        EXPECT_EQ(bytes_of(drive.path() + "/callers.log"), log);
    }
}

// A run at work holds a lock on its temporary file; a run in another pid namespace, where
// that run's process id means nothing or another process, leaves it alone. What nobody
// holds is stale, whatever the id in its name.
TEST(Outputs, ATemporaryFileHeldInAnotherPidNamespaceIsKept) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root can make a pid namespace";
    }
    Board board;
    char pid[16];
    std::snprintf(pid, sizeof pid, "%010d", static_cast<int>(::getpid()));
    const std::string held = ".tambrix-" + std::string(pid) + "-00.tmp";
    const std::string stale = ".tambrix-" + std::string(pid) + "-01.tmp";
    board.dir.write("d/" + held, "a bulletin on its way");
    board.dir.write("d/" + stale, "half a bulletin");
    const int fd = ::open(board.dir.file("d/" + held).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &range), 0);
    const Finished run = run_child(
        board.dir.path(), Launch::program(command_line({"unshare", "--pid", "--fork"}, {"-q", "-C", "d", "/T"})));
    ::close(fd);
    ASSERT_NE(run.status, 127) << "unshare is missing";
    EXPECT_EQ(run.status, 0) << run.err;
    Names in_board;
    for (const auto& entry : std::filesystem::directory_iterator(board.dir.file("d"))) {
        in_board.push_back(entry.path().filename().string());
    }
    std::sort(in_board.begin(), in_board.end());
    EXPECT_EQ(in_board, (Names{held, "callers.log", "time.bul"}));
    EXPECT_EQ(board.dir.read("d/" + held), "a bulletin on its way");
}

}  // namespace
}  // namespace tambrix::test
