// The real binary against a hostile file system and an impatient operating system: logs it
// may not read, a directory it may not write, a disk limit hit part way, links, a log that
// grows or shrinks under it, and a signal in the middle of its work.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "harness.h"

namespace tambrix::test {
namespace {

using Names = std::vector<std::string>;

struct Bulletin {
    const char* name;
    const char* argument;
    std::size_t size;
};

// In the order a run makes them.
const std::vector<Bulletin> bulletins = {
    {"time.bul", "/T", 1600},
    {"general.bul", "/G", 1440},
    {"bullet.bul", "/B", 1600},
    {"door.bul", "/D", 1600},
};

const std::vector<std::string> every_report = {"/T", "/G", "/B", "/D", "/P", "Night", "Owl"};

std::string log_of(int records, const char* date = "03-15-93") {
    std::string log;
    for (int i = 0; i < records; ++i) {
        log += busy_record(i, date);
    }
    return log;
}

std::string old_bulletin(const Bulletin& bulletin) {
    return std::string("last night's ") + bulletin.name + "\r\n";
}

void write_old_bulletins(const TempDir& dir) {
    for (const Bulletin& bulletin : bulletins) {
        dir.write(bulletin.name, old_bulletin(bulletin));
    }
}

// The bulletins a run over `log` makes, from the program run in-process.
std::map<std::string, std::string> reference_bulletins(const std::string& log, const std::vector<std::string>& args) {
    const TempDir dir;
    dir.write("callers.log", log);
    const RunOutcome outcome = run_in(dir, args);
    EXPECT_EQ(outcome.status, 0);
    std::map<std::string, std::string> made;
    for (const Bulletin& bulletin : bulletins) {
        if (dir.exists(bulletin.name)) {
            made[bulletin.name] = dir.read(bulletin.name);
        }
    }
    return made;
}

// Hands the directory and everything in it to the user the child runs as.
void give_to_child(const TempDir& dir) {
    if (!running_as_root()) {
        return;
    }
    const User user = unprivileged_user();
    ASSERT_EQ(::chown(dir.path().c_str(), user.uid, user.gid), 0);
    for (const std::string& name : dir.entries()) {
        ASSERT_EQ(::lchown(dir.file(name).c_str(), user.uid, user.gid), 0);
    }
}

// 126 and 127: the child could not become the unprivileged user or could not run the binary.
#define ASSERT_STARTED(finished) \
    ASSERT_TRUE((finished).status != 126 && (finished).status != 127) << "the child did not start: " << (finished).err

TEST(Fault, ALogThatCannotBeReadEndsTheRunWithItsMessage) {
    struct Case {
        const char* name;
        void (*make)(const TempDir& dir);
        const char* reason;  // on standard error
    };
    const Case cases[] = {
        {"no permission to read it",
         [](const TempDir& dir) {
             dir.write("callers.log", log_of(3));
             ASSERT_EQ(::chmod(dir.file("callers.log").c_str(), 0), 0);
         },
         "Permission denied"},
        {"a directory", [](const TempDir& dir) { ASSERT_EQ(::mkdir(dir.file("callers.log").c_str(), 0755), 0); },
         "Is a directory"},
        {"a pipe", [](const TempDir& dir) { ASSERT_EQ(::mkfifo(dir.file("callers.log").c_str(), 0644), 0); },
         "not a regular file"},
    };
    // Each run pauses a second: all of them at once.
    const UnprivilegedArea area;
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Child>> children;
    for (const Case& c : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        c.make(*dirs.back());
        give_to_child(*dirs.back());
        children.push_back(std::make_unique<Child>(dirs.back()->path(), Launch(every_report).as_unprivileged(area)));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Finished run = children[i]->finish();
        ASSERT_STARTED(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(screen_line(run.out, 24), "Error - Can't open CALLERS.LOG");
        EXPECT_EQ(run.err,
                  std::string("tambrix: Error - Can't open CALLERS.LOG (callers.log: ") + cases[i].reason + ")\n");
        EXPECT_EQ(dirs[i]->entries(), Names{"callers.log"});
    }
}

// A folder that may be searched but not listed cannot tell which of its names stands for
// the log in another letter case: only the lower-case name is tried, as it always was.
TEST(Fault, AFolderThatCannotBeListedHasNoLogUnderAnotherCase) {
    const UnprivilegedArea area;
    const TempDir dir;
    dir.write("CALLERS.LOG", log_of(20));
    give_to_child(dir);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0333), 0);
    const Finished run = run_child(dir.path(), Launch(every_report).as_unprivileged(area));
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_STARTED(run);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tambrix: Error - Can't open CALLERS.LOG (callers.log: No such file or directory)\n");
    EXPECT_EQ(dir.entries(), Names{"CALLERS.LOG"});

    // So with a bulletin: it is written under the lower-case name, beside the board's own.
    dir.write("callers.log", log_of(20));
    dir.write("GENERAL.BUL", "old\r\n");
    give_to_child(dir);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0333), 0);
    const Finished written = run_child(dir.path(), Launch({"/G"}).as_unprivileged(area));
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_STARTED(written);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
    EXPECT_EQ(dir.read("GENERAL.BUL"), "old\r\n");
}

TEST(Fault, ADirectoryThatMayNotBeWrittenTakesNoBulletinAndKeepsTheOldOnes) {
    const UnprivilegedArea area;
    const TempDir without_old;
    const TempDir with_old_ones;
    write_old_bulletins(with_old_ones);
    std::vector<std::unique_ptr<Child>> children;
    for (const TempDir* dir : {&without_old, &with_old_ones}) {
        dir->write("callers.log", log_of(20));
        give_to_child(*dir);
        ASSERT_EQ(::chmod(dir->path().c_str(), 0555), 0);
        children.push_back(std::make_unique<Child>(dir->path(), Launch(every_report).as_unprivileged(area)));
    }
    for (const bool with_old : {false, true}) {
        SCOPED_TRACE(with_old ? "old bulletins there" : "no bulletin yet");
        const TempDir& dir = with_old ? with_old_ones : without_old;
        const Finished run = children[with_old ? 1 : 0]->finish();
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_STARTED(run);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(screen_line(run.out, 24), "Error - Can't open output file");
        EXPECT_EQ(run.err, "tambrix: Error - Can't open output file (time.bul: Permission denied)\n");
        if (with_old) {
            EXPECT_EQ(dir.entries(), (Names{"bullet.bul", "callers.log", "door.bul", "general.bul", "time.bul"}));
            for (const Bulletin& bulletin : bulletins) {
                EXPECT_EQ(dir.read(bulletin.name), old_bulletin(bulletin)) << bulletin.name;
            }
        } else {
            EXPECT_EQ(dir.entries(), Names{"callers.log"});
        }
    }
}

// A file size limit lets a bulletin's write start and stops it part way: the old bulletin
// must come through byte for byte, the earlier sections' new ones complete.
TEST(Fault, AWriteStoppedPartWayKeepsTheOldBulletinByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        rlim_t limit;
        std::set<std::string> written;  // made before the failure
        std::string failed;             // stopped part way
    };
    const Case cases[] = {
        {"the first bulletin", {"/T", "/G"}, 1000, {}, "time.bul"},
        {"after one made", {"/G", "/B"}, 1500, {"general.bul"}, "bullet.bul"},
    };
    const std::string log = log_of(60);
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Child>> children;
    for (const Case& c : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        dirs.back()->write("callers.log", log);
        write_old_bulletins(*dirs.back());
        children.push_back(std::make_unique<Child>(dirs.back()->path(), Launch(c.arguments).limit_file_size(c.limit)));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto fresh = reference_bulletins(log, c.arguments);
        const TempDir& dir = *dirs[i];
        const Finished run = children[i]->finish();
        EXPECT_EQ(run.signal, 0) << "SIGXFSZ was ignored; the write must fail, not kill";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(screen_line(run.out, 24), "Error - Can't write output file");
        EXPECT_EQ(run.err, "tambrix: Error - Can't write output file (" + c.failed + ": File too large)\n");
        EXPECT_EQ(dir.entries(), (Names{"bullet.bul", "callers.log", "door.bul", "general.bul", "time.bul"}));
        for (const Bulletin& bulletin : bulletins) {
            if (c.written.count(bulletin.name) != 0) {
                EXPECT_EQ(dir.read(bulletin.name), fresh.at(bulletin.name)) << bulletin.name;
            } else {
                EXPECT_EQ(dir.read(bulletin.name), old_bulletin(bulletin)) << bulletin.name;
            }
        }
    }
}

// As a cautious cron line sets it, in the shell, with the limit's signal left at its default:
// the run ignores that signal, so the write fails and the run says so.
TEST(Fault, AFileSizeLimitWithItsSignalAtItsDefaultKeepsTheOldBulletin) {
    const TempDir dir;
    dir.write("callers.log", log_of(60));
    write_old_bulletins(dir);
    // 512-byte blocks: a bulletin of 1600 bytes does not fit.
    const Finished run = run_child(dir.path(), Launch::program(in_shell("ulimit -f 1 && exec \"$0\" \"$@\" /T /G")));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(screen_line(run.out, 24), "Error - Can't write output file");
    EXPECT_EQ(run.err, "tambrix: Error - Can't write output file (time.bul: File too large)\n");
    EXPECT_EQ(dir.entries(), (Names{"bullet.bul", "callers.log", "door.bul", "general.bul", "time.bul"}));
    for (const Bulletin& bulletin : bulletins) {
        EXPECT_EQ(dir.read(bulletin.name), old_bulletin(bulletin)) << bulletin.name;
    }
}

// A sysop who keeps the bulletins elsewhere links them into the board's directory: the link
// stays a link, the file it points at gets the new bulletin.
// One that leads nowhere a file could be is refused as a shell's redirection would refuse
// it, and nothing is made on its way.
TEST(Fault, ABulletinThatIsASymbolicLinkStaysOneAndItsTargetIsReplaced) {
    struct Case {
        const char* name;
        std::string link;               // what time.bul points at, relative to the board's directory
        bool target_exists;             // whether it points at a file yet
        const char* refused = nullptr;  // the reason, for a link that cannot take a bulletin
    };
    const Case cases[] = {
        {"relative", "files/time.bul", true},
        {"dangling", "files/time.bul", false},
        {"chain of two", "files/link.bul", true},
        {"absolute", "", true},
        {"a loop", "files/loop.bul", true, "Too many levels of symbolic links"},
        {"to a folder as dir/", "files/", true, "Is a directory"},
        {"into a missing folder", "missing/time.bul", true, "No such file or directory"},
    };
    const std::string log = log_of(40);
    const auto fresh = reference_bulletins(log, {"/T"});
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Child>> children;
    std::vector<std::string> links;
    for (const Case& c : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        const TempDir& dir = *dirs.back();
        dir.write("callers.log", log);
        ASSERT_EQ(::mkdir(dir.file("files").c_str(), 0755), 0);
        if (c.target_exists) {
            dir.write("files/time.bul", "last night's time.bul\r\n");
        }
        if (c.link == "files/link.bul") {
            ASSERT_EQ(::symlink("time.bul", dir.file("files/link.bul").c_str()), 0);
        }
        if (c.link == "files/loop.bul") {
            ASSERT_EQ(::symlink("../time.bul", dir.file("files/loop.bul").c_str()), 0);
        }
        links.push_back(c.link.empty() ? dir.file("files/time.bul") : c.link);
        ASSERT_EQ(::symlink(links.back().c_str(), dir.file("time.bul").c_str()), 0);
        children.push_back(std::make_unique<Child>(dir.path(), Launch({"/T"})));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const TempDir& dir = *dirs[i];
        const std::string& link = links[i];
        const Finished run = children[i]->finish();
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("time.bul"), error));
        EXPECT_EQ(std::filesystem::read_symlink(dir.file("time.bul"), error).string(), link);
        EXPECT_EQ(dir.read("callers.log"), log);
        EXPECT_EQ(dir.entries(), (Names{"callers.log", "files", "time.bul"}));
        Names in_files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("files"))) {
            in_files.push_back(entry.path().filename().string());
        }
        std::sort(in_files.begin(), in_files.end());
        if (c.refused != nullptr) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(screen_line(run.out, 24), "Error - Can't open output file");
            EXPECT_EQ(run.err, std::string("tambrix: Error - Can't open output file (time.bul: ") + c.refused + ")\n");
            EXPECT_EQ(dir.read("files/time.bul"), "last night's time.bul\r\n");
            EXPECT_EQ(in_files, c.link == "files/loop.bul" ? (Names{"loop.bul", "time.bul"}) : Names{"time.bul"});
            continue;
        }
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(dir.read("files/time.bul"), fresh.at("time.bul"));
        EXPECT_EQ(in_files, c.link == "files/link.bul" ? (Names{"link.bul", "time.bul"}) : Names{"time.bul"});
    }
}

// In a shared board directory (sticky, anyone may write, like /tmp) another user can plant
// time.bul as a link to a file of someone else's; a run as root must not replace that file.
// The same link planted by root, the directory's owner, is followed as any link is.
TEST(Fault, ALinkPlantedByAnotherUserInASharedDirectoryIsRefused) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root can plant a link as another user";
    }
    struct Case {
        const char* name;
        uid_t owner;
        bool followed;
    };
    constexpr uid_t another_user = 65534;
    const std::string log = log_of(40);
    const auto fresh = reference_bulletins(log, {"/T"});
    for (const Case& c : {Case{"another user's", another_user, false}, Case{"root's own", 0, true}}) {
        SCOPED_TRACE(c.name);
        const TempDir shared;
        const TempDir elsewhere;
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
        shared.write("callers.log", log);
        elsewhere.write("passwd", "root's own file\n");
        ASSERT_EQ(::symlink(elsewhere.file("passwd").c_str(), shared.file("time.bul").c_str()), 0);
        ASSERT_EQ(::lchown(shared.file("time.bul").c_str(), c.owner, c.owner), 0);
        const Finished run = run_child(shared.path(), Launch({"/T"}));
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_symlink(shared.file("time.bul"), error));
        EXPECT_EQ(elsewhere.entries(), Names{"passwd"});
        if (c.followed) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(elsewhere.read("passwd"), fresh.at("time.bul"));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(screen_line(run.out, 24), "Error - Can't open output file");
            EXPECT_EQ(run.err, "tambrix: Error - Can't open output file (time.bul: Permission denied)\n");
            EXPECT_EQ(elsewhere.read("passwd"), "root's own file\n");
        }
        EXPECT_EQ(shared.entries(), (Names{"callers.log", "time.bul"}));
    }
}

// The folder's owner, another user, may plant links in it; a run as root follows one only
// where it belongs to root or to the owner of the file it leads to, and a link that leads to
// no file yet only where it is root's: else it would replace root's files, or make files
// wherever that user may not. What such a link leads to keeps its bytes, or stays unmade.
TEST(Fault, ALinkIsFollowedOnlyForRootOrTheOwnerOfTheFileItLeadsTo) {
    if (!running_as_root()) {
        GTEST_SKIP() << "only root can plant a link as another user";
    }
    const User other = unprivileged_user();
    const std::string log = log_of(40);
    const auto fresh = reference_bulletins(log, {"/T"});
    struct Case {
        const char* name;
        const char* link;    // in the board's folder
        const char* target;  // in another folder; "made" does not exist
        uid_t link_owner;
        uid_t target_owner;
        std::string refusal;  // empty: followed, and the target replaced
    };
    const std::vector<Case> cases = {
        {"another user's link to root's file", "time.bul", "rootfile", other.uid, 0,
         "time.bul: link owned by nobody leads to a file of root"},
        {"another user's link to no file yet", "TIME.BUL", "made", other.uid, 0,
         "TIME.BUL: link owned by nobody leads to no file yet"},
        {"another user's link to that user's file", "time.bul", "theirs", other.uid, other.uid, ""},
        {"root's link to another user's file", "time.bul", "theirs", 0, other.uid, ""},
        {"root's link to no file yet", "time.bul", "made", 0, 0, ""},
    };
    // Each run pauses a second: all start at once.
    std::vector<std::unique_ptr<TempDir>> boards;
    std::vector<std::unique_ptr<TempDir>> others;
    std::vector<std::unique_ptr<Child>> runs;
    for (const Case& c : cases) {
        const TempDir& board = *boards.emplace_back(std::make_unique<TempDir>());
        const TempDir& elsewhere = *others.emplace_back(std::make_unique<TempDir>());
        board.write("callers.log", log);
        ASSERT_EQ(::chown(board.path().c_str(), other.uid, other.gid), 0);
        ASSERT_EQ(::chmod(board.path().c_str(), 0755), 0);
        const std::string target = elsewhere.file(c.target);
        if (std::string_view(c.target) != "made") {
            elsewhere.write(c.target, "its own bytes\n");
            ASSERT_EQ(::chown(target.c_str(), c.target_owner, c.target_owner), 0);
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        ASSERT_EQ(::symlink(target.c_str(), board.file(c.link).c_str()), 0);
        ASSERT_EQ(::lchown(board.file(c.link).c_str(), c.link_owner, c.link_owner), 0);
        runs.push_back(std::make_unique<Child>(board.path(), Launch({"-q", "/T"})));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const TempDir& board = *boards[i];
        const TempDir& elsewhere = *others[i];
        const Finished run = runs[i]->finish();
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_symlink(board.file(c.link), error));
        EXPECT_EQ(board.read("callers.log"), log);
        Names entries{"callers.log", c.link};
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(board.entries(), entries);
        if (c.refusal.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(elsewhere.read(c.target), fresh.at("time.bul"));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "tambrix: Error - Can't open output file (" + c.refusal + ")\n");
            EXPECT_EQ(elsewhere.entries(),
                      std::string_view(c.target) == "made" ? Names{} : Names{std::string(c.target)});
            if (std::string_view(c.target) != "made") {
                EXPECT_EQ(elsewhere.read(c.target), "its own bytes\n");
            }
        }
    }
}

// What a killed run left (SIGKILL cannot be held off) goes with the next run that writes
// that bulletin there; what a run still at work has, and what only looks alike, stays.
TEST(Fault, ATemporaryFileOfAKilledRunGoesWithTheNextRun) {
    const TempDir dir;
    dir.write("callers.log", log_of(40));
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // A run's temporary file: ".tambrix-", the process id in ten digits, "-", the attempt in
    // two, ".tmp".
    const auto temporary = [](pid_t pid, const char* attempt) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%010d", static_cast<int>(pid));
        return ".tambrix-" + std::string(digits) + "-" + attempt + ".tmp";
    };
    const std::string dead = temporary(gone, "00");
    // What earlier releases made from the bulletin's name goes too.
    const std::string dead_before = ".time.bul.tmp" + std::to_string(gone) + "-0";
    const std::string live = temporary(::getpid(), "03");
    // A run at work holds a lock on its temporary file, whatever its process id says here.
    const std::string locked = temporary(gone, "01");
    std::string short_id = temporary(gone, "00");
    short_id.erase(9, 1);
    const Names kept = {".time.bul.tmp" + std::to_string(gone) + "-x",
                        ".time.bul.tmp" + std::to_string(gone),
                        ".door.bul.tmp" + std::to_string(gone) + "-0x",
                        "time.bul.tmp" + std::to_string(gone) + "-0",
                        ".time.bul.tmp" + std::to_string(gone) + "-2-3",
                        ".time.bul.tmp1-2-3",
                        temporary(gone, "0x"),
                        temporary(gone, "000"),
                        temporary(gone, "00").substr(1),
                        temporary(gone, "00") + "x",
                        short_id};
    for (const std::string& name : kept) {
        dir.write(name, "not ours\n");
    }
    dir.write(dead, "half a bulletin");
    dir.write(dead_before, "half a bulletin");
    dir.write(live, "a bulletin on its way");
    dir.write(locked, "a bulletin on its way elsewhere");
    const int held = ::open(dir.file(locked).c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &range), 0);
    const Finished run = run_child(dir.path(), Launch({"/T"}));
    ::close(held);
    EXPECT_EQ(run.status, 0);
    Names expected = kept;
    expected.insert(expected.end(), {live, locked, "callers.log", "time.bul"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(dir.read(live), "a bulletin on its way");
    EXPECT_EQ(dir.read(locked), "a bulletin on its way elsewhere");
    for (const std::string& name : kept) {
        EXPECT_EQ(dir.read(name), "not ours\n") << name;
    }
}

void append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A log large enough that the run is still reading it when the test steps in.
const int busy_log_records = 120000;

// The runs a test holds with the log open and nothing of it read yet, until it lets them go
// (Launch::with_reads_held).
Launch held_run() {
    return Launch(every_report).with_reads_held();
}

struct ChangedRun {
    std::unique_ptr<TempDir> dir;
    Finished finished;
};

// Runs the binary over `log` once per change, all at once, and makes each change to the log
// while its child is held with the log open: whatever the child reads from then on comes
// after the change.
std::vector<ChangedRun> run_changed_after_open(const std::string& log,
                                               const std::vector<std::function<void(const std::string&)>>& changes,
                                               const std::string& board = {}) {
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Child>> children;
    const std::string in = board.empty() ? std::string() : board + "/";
    for (std::size_t k = 0; k < changes.size(); ++k) {
        dirs.push_back(std::make_unique<TempDir>());
        std::vector<std::string> arguments = every_report;
        if (!board.empty()) {
            EXPECT_EQ(::mkdir(dirs.back()->file(board).c_str(), 0755), 0);
            arguments.insert(arguments.begin(), {"-C", board});
        }
        dirs.back()->write(in + "callers.log", log);
        for (const Bulletin& bulletin : bulletins) {
            dirs.back()->write(in + bulletin.name, old_bulletin(bulletin));
        }
        children.push_back(std::make_unique<Child>(dirs.back()->path(), Launch(arguments).with_reads_held()));
    }
    std::vector<ChangedRun> done(changes.size());
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const std::string log_path = dirs[k]->file(in + "callers.log");
        const bool held = children[k]->wait_until_reading(log_path);
        EXPECT_TRUE(held) << "the run ended without reading its log";
        if (held) {
            changes[k](log_path);
        }
        done[k] = ChangedRun{std::move(dirs[k]), children[k]->finish()};
    }
    return done;
}

// The board appends while the program runs: what it counts is the log as it was opened. Read
// any further, the late records would change the dates and the counts, and the header line
// they end with would end the run inside a record.
TEST(Fault, ALogGrowingDuringTheRunIsCountedAsItWasOpened) {
    const std::string log = log_of(busy_log_records);
    const auto fresh = reference_bulletins(log, every_report);
    std::string late;
    for (int i = 0; i < 500; ++i) {
        late += busy_record(7 + 24 * i, "12-31-99");
    }
    late += "CALLER # 99999  STILL ONLINE\r\n";

    const auto runs = run_changed_after_open(log, {[&](const std::string& path) { append(path, late); }});
    ASSERT_TRUE(runs[0].dir);
    const Finished& run = runs[0].finished;
    EXPECT_EQ(run.status, 0) << run.err;
    for (const Bulletin& bulletin : bulletins) {
        EXPECT_EQ(runs[0].dir->read(bulletin.name), fresh.at(bulletin.name)) << bulletin.name;
    }
}

// The log is cut while the program reads it (a sysop trimming it, a board restarting it):
// no crash and a clean end, whatever the cut leaves.
// The board's folder is held from the start: moved away and another put in its place while
// the run reads the log, it still gets the bulletins, and the other folder nothing.
TEST(Fault, TheBoardFolderReplacedDuringTheRunKeepsItsBulletins) {
    const std::string log = log_of(busy_log_records);
    const auto fresh = reference_bulletins(log, every_report);
    const auto runs =
        run_changed_after_open(log, {[](const std::string& path) {
                                   const std::string scratch = path.substr(0, path.rfind("/d/"));
                                   ASSERT_EQ(::rename((scratch + "/d").c_str(), (scratch + "/d.old").c_str()), 0);
                                   ASSERT_EQ(::mkdir((scratch + "/other").c_str(), 0755), 0);
                                   ASSERT_EQ(::symlink("other", (scratch + "/d").c_str()), 0);
                               }},
                               "d");
    ASSERT_TRUE(runs[0].dir);
    const TempDir& dir = *runs[0].dir;
    const Finished& run = runs[0].finished;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.entries(), (Names{"d", "d.old", "other"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("other")));
    EXPECT_EQ(dir.read("d.old/callers.log"), log);
    for (const Bulletin& bulletin : bulletins) {
        EXPECT_EQ(dir.read(std::string("d.old/") + bulletin.name), fresh.at(bulletin.name)) << bulletin.name;
    }
}

TEST(Fault, ALogShrinkingDuringTheRunEndsCleanly) {
    const std::string log = log_of(busy_log_records);
    const std::size_t header_cut = log.find("CALLER # 60000 ") + 40;  // right after a header line
    const std::vector<std::size_t> sizes = {0, log.size() / 2, header_cut, log.size() - 1};
    std::vector<std::function<void(const std::string&)>> cuts;
    cuts.reserve(sizes.size());
    for (const std::size_t size : sizes) {
        cuts.emplace_back(
            [size](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0); });
    }
    const auto runs = run_changed_after_open(log, cuts);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("cut to " + std::to_string(sizes[i]) + " bytes");
        ASSERT_TRUE(runs[i].dir);
        const TempDir& dir = *runs[i].dir;
        const Finished& run = runs[i].finished;
        EXPECT_EQ(run.signal, 0);
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;
        if (run.status == 1) {
            const std::string row24 = screen_line(run.out, 24);
            EXPECT_TRUE(row24 == "Error - CALLERS.LOG ends inside a record" ||
                        row24 == "Error - Can't read CALLERS.LOG")
                << row24;
        }
        EXPECT_EQ(dir.entries(), (Names{"bullet.bul", "callers.log", "door.bul", "general.bul", "time.bul"}));
        for (const Bulletin& bulletin : bulletins) {
            const std::string now = dir.read(bulletin.name);
            if (run.status == 0) {
                EXPECT_EQ(now.size(), bulletin.size) << bulletin.name;
            } else {
                EXPECT_EQ(now, old_bulletin(bulletin)) << bulletin.name;
            }
        }
    }
}

// What a signal may leave: each bulletin the old one or the complete new one, and no
// temporary file.
void expect_whole_bulletins(const TempDir& dir, const std::map<std::string, std::string>& fresh) {
    EXPECT_EQ(dir.entries(), (Names{"bullet.bul", "callers.log", "door.bul", "general.bul", "time.bul"}));
    for (const Bulletin& bulletin : bulletins) {
        const std::string now = dir.read(bulletin.name);
        EXPECT_TRUE(now == old_bulletin(bulletin) || now == fresh.at(bulletin.name))
            << bulletin.name << " is neither the old one nor the complete new one (" << now.size() << " bytes)";
    }
}

bool has_temporary(const TempDir& dir) {
    for (const std::string& name : dir.entries()) {
        if (name.starts_with(".")) {
            return true;
        }
    }
    return false;
}

// Lets a held child go and sends it `sig` at once when `on_temporary` and a temporary file
// shows up, else once `delay` has passed; the signal is not sent if the run ends first.
// Returns whether a temporary file was there when it was sent.
bool release_and_signal(Child& child, const TempDir& dir, int sig, bool on_temporary,
                        std::chrono::steady_clock::duration delay) {
    const auto started = std::chrono::steady_clock::now();
    child.release_reads();
    while (!child.ended()) {
        const bool temporary = has_temporary(dir);
        if (on_temporary ? temporary : std::chrono::steady_clock::now() - started >= delay) {
            ::kill(child.pid(), sig);
            return temporary;
        }
    }
    return false;
}

// SIGTERM (or the other signals that end a run) at many moments of the run, from the first
// read of the log to the last bulletin. Every child is held with its log open (they pause
// their second together), then let go one at a time: so each signal comes at a known time
// after the open, or the moment a temporary file shows up.
TEST(Fault, ASignalDuringTheRunLeavesNoPartialOrTemporaryFile) {
    using Clock = std::chrono::steady_clock;
    const std::string log = log_of(30000);
    const auto fresh = reference_bulletins(log, every_report);
    constexpr std::size_t runs = 30;
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Child>> children;
    auto start_run = [&] {
        dirs.push_back(std::make_unique<TempDir>());
        dirs.back()->write("callers.log", log);
        write_old_bulletins(*dirs.back());
        children.push_back(std::make_unique<Child>(dirs.back()->path(), held_run()));
    };
    for (std::size_t i = 0; i < runs; ++i) {
        start_run();
    }
    for (std::size_t i = 0; i < runs; ++i) {
        ASSERT_TRUE(children[i]->wait_until_reading(dirs[i]->file("callers.log")))
            << "a run ended without reading its log";
    }

    // The first runs to its end undisturbed, to time a whole run from its open.
    auto started = Clock::now();
    children[0]->release_reads();
    while (!children[0]->ended()) {
    }
    const auto whole_run = Clock::now() - started;
    const Finished undisturbed = children[0]->finish();
    ASSERT_EQ(undisturbed.status, 0);
    expect_whole_bulletins(*dirs[0], fresh);

    // Every signal from outside whose default ends the program; those that dump core are
    // kept from leaving a core file in the board's directory.
    const rlimit no_core{0, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    const int signals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                           SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGRTMIN};
    // The second, still held with its log open, is the one sure to be ended part way.
    ::kill(children[1]->pid(), SIGTERM);
    const Finished held = children[1]->finish();
    EXPECT_EQ(held.signal, SIGTERM);
    expect_whole_bulletins(*dirs[1], fresh);

    int caught_in_capture = 0;
    for (std::size_t i = 2; i < runs; ++i) {
        // Each signal both on time and with a temporary file present.
        const int sig = signals[(i / 2) % std::size(signals)];
        // Even ones: at a point spread over the whole run; odd ones: once a bulletin is on its way.
        const bool on_temporary = i % 2 == 1;
        const auto delay = whole_run * static_cast<long>(i) / static_cast<long>(runs);
        SCOPED_TRACE("signal " + std::to_string(sig) + (on_temporary ? " with a temporary file present" : " on time"));
        const bool caught = release_and_signal(*children[i], *dirs[i], sig, on_temporary, delay);
        const Finished finished = children[i]->finish();
        if (finished.signal != 0) {
            EXPECT_EQ(finished.signal, sig);
        } else {
            EXPECT_EQ(finished.status, 0);
        }
        caught_in_capture += caught && finished.signal == sig ? 1 : 0;
        expect_whole_bulletins(*dirs[i], fresh);
    }
    // Caught with a temporary file present, the signal waits until the bulletin is whole. A
    // machine too busy for the test to see one in time runs more, a few at once (each pauses
    // its second), until it does.
    while (caught_in_capture == 0) {
        const std::size_t first = children.size();
        for (int more = 0; more < 4; ++more) {
            start_run();
        }
        for (std::size_t i = first; i < children.size(); ++i) {
            ASSERT_TRUE(children[i]->wait_until_reading(dirs[i]->file("callers.log")))
                << "a run ended without reading its log";
            const bool caught = release_and_signal(*children[i], *dirs[i], SIGTERM, true, {});
            const Finished finished = children[i]->finish();
            caught_in_capture += caught && finished.signal == SIGTERM ? 1 : 0;
            expect_whole_bulletins(*dirs[i], fresh);
        }
    }
}

}  // namespace
}  // namespace tambrix::test
