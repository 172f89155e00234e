// The history against other processes and the end of its own: two runs take turns, and a
// run killed anywhere leaves the history as it was before it or as it is after it.

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "countdown.h"
#include "harness.h"
#include "held_calls.h"
#include "unprivileged.h"

namespace tambrix::test {

namespace {

// `days` days of `calls` calls each from the first of January 1991 on, one log in date order.
std::string days_of_calls(int first_day, int days, int calls) {
    std::vector<std::string> lines;
    for (int day = first_day; day < first_day + days; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-91", 1 + day / 28 % 12, 1 + day % 28);
        for (int call = 0; call < calls; ++call) {
            lines.push_back("CALLER # " + std::to_string(day * 1000 + call) + "  A CALLER from DECATUR, IL");
            lines.push_back(connection_line(call % 24, call % 8, 2400, date));
            lines.emplace_back("        ANSI graphics");
            lines.emplace_back("        Executed door D (Word Duel)");
        }
    }
    return dos_lines(lines);
}

// The platform's files, but the process is killed at its `at`-th read of a log.
// (Not MemoryFiles: the history the killed run leaves is on disk, for the runs after it.)
class KilledAtARead final : public PlatformFiles {
public:
    explicit KilledAtARead(int at) { countdown_.plan(static_cast<std::uint64_t>(at), test::Failure::transient, 0); }
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        if (countdown_.count(test::Call::pread)) {
            std::raise(SIGKILL);
        }
        return PlatformFiles::read_at(file, data, size, offset);
    }

private:
    test::Countdown countdown_;
};

// Where --history names the history: the file itself, or a link the sysop made to it in
// another folder, where the journal must be, beside the file, for whoever opens it by its
// own path.
struct HistoryPlace {
    const char* name;
    const char* link;  // made in the board's folder to `real`, or nullptr
    const char* real;  // the database itself, from the board's folder
};

void make_place(const TempDir& dir, const HistoryPlace& place) {
    if (place.link != nullptr) {
        ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0755), 0);
        ASSERT_EQ(::symlink(place.real, dir.file(place.link).c_str()), 0);
    }
}

class HistoryKilled : public ::testing::TestWithParam<HistoryPlace> {};

TEST_P(HistoryKilled, RunLeavesItBeforeOrAfterItsTransaction) {
    const HistoryPlace& place = GetParam();
    TempDir dir;
    make_place(dir, place);
    const std::string real = place.real;
    const std::string journal = real + "-journal";
    // More days than a run holds in memory at once, so that the killed runs have written
    // some of them into the transaction already.
    const std::string first = days_of_calls(0, 100, 10);
    const std::string more = days_of_calls(100, 200, 10);
    dir.write("callers.log", first);
    const std::vector<std::string> arguments{"-q", "--history", place.link != nullptr ? place.link : place.real, "/G"};
    ASSERT_EQ(run_in(dir, arguments).status, 0);
    // A journal is made as the history's own file, readable and writable by whoever may
    // roll it back: the history's permissions, and its owner where the run may give it.
    ASSERT_EQ(::chmod(dir.file(real).c_str(), 0600), 0);
    if (running_as_root()) {
        const User other = unprivileged_user();
        ASSERT_EQ(::chown(dir.file(real).c_str(), other.uid, other.gid), 0);
    }
    struct stat history {};
    ASSERT_EQ(::stat(dir.file(real).c_str(), &history), 0);
    const std::string before = dir.read(real);
    dir.write("callers.log", first + more);
    bool finished = false;
    bool killed_while_writing = false;
    for (int at = 1; !finished && at < 100; ++at) {
        // A journal the last one left that SQLite did not need (not yet begun) goes with it.
        std::remove(dir.file(journal).c_str());
        dir.write(real, before);
        const Finished end = run_child(dir.path(), Launch::function([&dir, &arguments, at] {
                                           KilledAtARead files(at);
                                           (void)run_in(dir, arguments, files);
                                       }));
        finished = end.signal == 0;
        // A journal left behind: the run had begun to write its transaction.
        if (!finished && dir.exists(journal)) {
            killed_while_writing = true;
            struct stat left {};
            ASSERT_EQ(::stat(dir.file(journal).c_str(), &left), 0);
            EXPECT_EQ(left.st_mode & 07777, 0600U);
            EXPECT_EQ(left.st_uid, history.st_uid);
            EXPECT_EQ(left.st_gid, history.st_gid);
        }
        if (place.link != nullptr) {
            EXPECT_FALSE(dir.exists(std::string(place.link) + "-journal")) << "killed at read " << at;
        }
        // Opened by its own path, as a sysop's sqlite3 opens it.
        std::string integrity;
        const std::int64_t calls = calls_held(dir.file(real), integrity);
        EXPECT_EQ(integrity, "ok") << "killed at read " << at;
        EXPECT_TRUE(calls == (finished ? 3000 : 1000)) << calls << " calls after a kill at read " << at;
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(killed_while_writing);
}

const HistoryPlace history_places[] = {
    {"InTheBoardFolder", nullptr, "history.db"},
    {"ThroughALink", "history.db", "data/history.db"},
};

INSTANTIATE_TEST_SUITE_P(At, HistoryKilled, ::testing::ValuesIn(history_places),
                         [](const ::testing::TestParamInfo<HistoryPlace>& case_info) {
                             return std::string(case_info.param.name);
                         });

// The platform's files, but at its first read of a log (the history's lock taken, its
// transaction begun) the process says so on `ready` and waits until `go` is closed.
// (Not MemoryFiles: another process must find the history's own file locked meanwhile.)
class HeldAtARead final : public PlatformFiles {
public:
    HeldAtARead(int ready, int go) : ready_(ready), go_(go) {}
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        if (!held_) {
            held_ = true;
            char byte = 'r';
            // A failed write or read shows as the other process's failure to see the hold.
            const ssize_t told = ::write(ready_, &byte, 1);
            const ssize_t let_go = ::read(go_, &byte, 1);
            static_cast<void>(told);
            static_cast<void>(let_go);
        }
        return PlatformFiles::read_at(file, data, size, offset);
    }

private:
    int ready_;
    int go_;
    bool held_ = false;
};

// While a run holds a history that --history names through a link, sqlite3 on the file's
// own path finds it locked, and has its turn once the run is done.
TEST(HistoryProcesses, TheFileItselfIsLockedWhileARunHoldsItThroughALink) {
    const HistoryPlace& place = history_places[1];
    TempDir dir;
    make_place(dir, place);
    dir.write("callers.log", days_of_calls(0, 3, 10));
    const std::vector<std::string> arguments{"-q", "--history", place.link, "/G"};
    std::array<int, 2> ready{};
    std::array<int, 2> go{};
    ASSERT_EQ(::pipe(ready.data()), 0);
    ASSERT_EQ(::pipe(go.data()), 0);
    Child child(dir.path(), Launch::function([&] {
                    ::close(ready[0]);
                    ::close(go[1]);
                    HeldAtARead files(ready[1], go[0]);
                    (void)run_in(dir, arguments, files);
                }));
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file(place.real).c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    ::close(go[1]);
    const Finished end = child.finish();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    std::string integrity;
    EXPECT_EQ(calls_held(dir.file(place.real), integrity), 30);
    EXPECT_FALSE(dir.exists(std::string(place.link) + "-journal"));
}

// A link to the history is followed as an output's link is: as root, another user's link
// only to that user's own file; one to root's file is refused in the rule's words, and the
// file left as it was.
TEST(HistoryProcesses, ALinkToTheHistoryIsFollowedByTheRulesOfAnOutputsLink) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root can plant a link as another user";
    }
    const User other = unprivileged_user();
    struct Case {
        const char* name;
        uid_t history_owner;
        const char* refusal;  // nullptr: followed
    };
    for (const Case& c :
         {Case{"another user's link to root's history", 0, "history.db: link owned by nobody leads to a file of root"},
          Case{"another user's link to that user's history", other.uid, nullptr}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("callers.log", small_log());
        ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0755), 0);
        ASSERT_EQ(run_in(dir, {"-q", "--history", "data/history.db", "/G"}).status, 0);
        ASSERT_EQ(::chown(dir.file("data/history.db").c_str(), c.history_owner, c.history_owner), 0);
        ASSERT_EQ(::symlink("data/history.db", dir.file("history.db").c_str()), 0);
        ASSERT_EQ(::lchown(dir.file("history.db").c_str(), other.uid, other.gid), 0);
        const std::string before = dir.read("data/history.db");
        dir.write("callers.log", small_log() + dos_lines({"CALLER # 3  CY", connection_line(9, 3, 300, "03-17-93")}));
        const RunOutcome run = run_in(dir, {"-q", "--history", "history.db", "/G"});
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, std::string("tambrix: Error - Can't use the history (") + c.refusal + ")\n");
            EXPECT_EQ(dir.read("data/history.db"), before);
        } else {
            EXPECT_EQ(run.status, 0) << run.errors;
            std::string integrity;
            EXPECT_EQ(calls_held(dir.file("data/history.db"), integrity), 3);
        }
        EXPECT_FALSE(dir.exists("data/history.db-journal"));
    }
}

// Every log a run reads, and the history, is as safe from the run's own writes as the
// callers log is: no output replaces it and standard output is not appended to it; the
// run says which file it is, exit 1, and the file keeps its bytes.
TEST(HistoryProcesses, NoOutputOrStandardStreamIsALogTheRunReadsOrItsHistory) {
    struct Case {
        const char* name;
        std::string line;  // in the board's folder, once the history holds its calls
        const char* kept;  // the file that keeps its bytes
        std::string err;
    };
    const std::string tambrix = "F=$1; \"$0\" ${F:+\"$F\"}";  // with the line search the tests force
    const std::string run = tambrix + " --history history.db --log old.log --log callers.log";
    const std::vector<Case> cases = {
        {"the JSON through standard output into the rotated log", run + " --json - >>old.log 2>err; echo $? >status",
         "old.log",
         "tambrix: Error - Can't write standard output (it is old.log, the callers log); nothing was written\n"},
        {"the screen into the rotated log", run + " /G >>old.log 2>err; echo $? >status", "old.log",
         "tambrix: Error - Can't write standard output (it is old.log, the callers log); nothing was written\n"},
        {"the page through standard output into the history", run + " --html - >>history.db 2>err; echo $? >status",
         "history.db",
         "tambrix: Error - Can't write standard output (it is history.db, the history database); nothing was "
         "written\n"},
        {"the JSON file over the rotated log", run + " -q --json old.log 2>err; echo $? >status", "old.log",
         "tambrix: Error - Can't open output file (old.log: is the callers log)\n"},
        {"a bulletin over a log read", tambrix + " -q --history history.db --log general.bul /G 2>err; echo $? >status",
         "general.bul", "tambrix: Error - Can't open output file (general.bul: is the callers log)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("old.log", small_log());
        dir.write("callers.log", dos_lines({"CALLER # 3  CY", connection_line(9, 3, 300, "03-17-93")}));
        dir.write("general.bul", small_log());
        ASSERT_EQ(run_in(dir, {"-q", "--history", "history.db", "--log", "old.log", "--log", "callers.log", "--log",
                               "general.bul", "--json", "first.json"})
                      .status,
                  0);
        const std::string before = dir.read(c.kept);
        const Finished shell = run_child(dir.path(), Launch::program(in_shell(c.line)));
        EXPECT_EQ(shell.status, 0) << shell.err;
        EXPECT_EQ(dir.read("status"), "1\n");
        EXPECT_EQ(dir.read("err"), c.err);
        EXPECT_EQ(dir.read(c.kept), before);
    }
}

TEST(HistoryProcesses, TwoRunsOnOneHistoryTakeTurns) {
    TempDir dir;
    dir.write("callers.log", small_log());
    ASSERT_EQ(run_in(dir, {"-q", "--history", "history.db", "/G"}).status, 0);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("history.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    dir.write("callers.log", small_log() + dos_lines({"CALLER # 3  CY", connection_line(9, 3, 300, "03-17-93")}));
    Child child(dir.path(), Launch({"-q", "--history", "history.db", "--json", "-"}));
    // The other run has the history open and waits for it: the lock, not the banner's pause.
    while (!child.ended() &&
           !(child.has_open(dir.file("history.db")) && waiting_in(child.pid(), {SYS_nanosleep, SYS_clock_nanosleep}))) {
        std::this_thread::yield();
    }
    ASSERT_FALSE(child.ended());
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    const Finished end = child.finish();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_NE(end.out.find("\"calls\":3"), std::string::npos) << end.out;
}

}  // namespace

}  // namespace tambrix::test
