// Every file operation of a run made to fail in turn: the first, the second, ... until a run
// gets through with nothing failed. Whatever fails, the run must not crash, must say what
// went wrong or have really succeeded, must leave every bulletin either as it was or complete
// and new, and must leave no temporary file and no open descriptor behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "countdown.h"
#include "harness_posix.h"
#include "log/callers_log.h"
#include "memory_files.h"
#include "system/error.h"
#include "system/files_posix.h"

namespace tambrix {
namespace {

using test::busy_record;
using test::connection_line;
using test::dos_lines;
using test::path_at;
using test::row_of;
using test::run_in;
using test::RunOutcome;
using test::TempDir;

// transient: that call fails with EIO; persistent: it and every later one do; interrupted:
// that call is interrupted by a signal (EINTR) before it could do anything.
enum class Mode { transient, persistent, interrupted };

// What a call of the seam was about; `lock` is the second descriptor of a temporary file,
// which holds its lock until the rename and is then closed with nothing left to lose.
enum class Subject { log, bulletin, directory, lock };

// The name of a call, as a failure is reported.
const char* name_of(test::Call call) {
    switch (call) {
        case test::Call::open:
            return "open";
        case test::Call::fstat:
            return "fstat";
        case test::Call::fstatat:
            return "lstat";
        case test::Call::readlink:
            return "readlink";
        case test::Call::pread:
            return "pread";
        case test::Call::write:
            return "write";
        case test::Call::fchmod:
            return "fchmod";
        case test::Call::fsync:
            return "fsync";
        case test::Call::close:
            return "close";
        case test::Call::rename:
            return "rename";
        case test::Call::unlink:
            return "unlink";
        case test::Call::access:
            return "access";
        default:
            return "call";
    }
}

// The real calls, except the N-th (and with `persistent` every one after it), which fails
// as a disk or a network file system can. A failing close still releases its descriptor,
// as on Linux. Reads deliver at most 4 KiB each, so a pass takes many of them.
// (Not MemoryFiles, whose model fails so for fuzz_run: here each fault meets the kernel's own calls.)
class InjectingOps final : public PosixFiles {
public:
    InjectingOps(std::string directory, std::uint64_t failing_call, Mode mode) : directory_(std::move(directory)) {
        countdown_.plan(failing_call, mode == Mode::persistent ? test::Failure::persistent : test::Failure::transient,
                        mode == Mode::interrupted ? EINTR : EIO);
    }

    struct Failed {
        test::Call call;
        Subject subject;
        std::string path;
    };

    // The first call made to fail, if the run got that far.
    [[nodiscard]] const std::optional<Failed>& first_failure() const { return first_failure_; }
    [[nodiscard]] const std::set<std::string>& refused_unlinks() const { return refused_unlinks_; }
    [[nodiscard]] std::size_t open_descriptors() const { return open_.size(); }

    int open(const char* path, int flags, mode_t mode) override {
        if (fails(test::Call::open, path)) {
            return -1;
        }
        const int fd = PosixFiles::open(path, flags, mode);
        if (fd >= 0) {
            open_[fd] = path;
        }
        return fd;
    }
    int fstat(int fd, struct stat& info) override {
        return fails(test::Call::fstat, fd) ? -1 : PosixFiles::fstat(fd, info);
    }
    int openat(int directory, const char* name, int flags, mode_t mode) override {
        const std::string path = path_at(directory, name);
        if (fails(test::Call::open, path)) {
            return -1;
        }
        const int fd = PosixFiles::openat(directory, name, flags, mode);
        if (fd >= 0) {
            open_[fd] = path;
        }
        return fd;
    }
    int fstatat(int directory, const char* name, struct stat& info, int flags) override {
        return fails(test::Call::fstatat, path_at(directory, name)) ? -1
                                                                    : PosixFiles::fstatat(directory, name, info, flags);
    }
    ssize_t readlinkat(int directory, const char* name, char* target, std::size_t size) override {
        return fails(test::Call::readlink, path_at(directory, name))
                   ? -1
                   : PosixFiles::readlinkat(directory, name, target, size);
    }
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override {
        return fails(test::Call::pread, fd) ? -1
                                            : PosixFiles::pread(fd, data, std::min<std::size_t>(size, 4096), offset);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        return fails(test::Call::write, fd) ? -1 : PosixFiles::write(fd, data, size);
    }
    int dup(int fd) override {
        const auto it = open_.find(fd);
        const int copy = PosixFiles::dup(fd);
        if (copy >= 0) {
            open_[copy] = "lock of " + (it == open_.end() ? std::string() : it->second);
        }
        return copy;
    }
    int fchmod(int fd, mode_t mode) override {
        return fails(test::Call::fchmod, fd) ? -1 : PosixFiles::fchmod(fd, mode);
    }
    int fsync(int fd) override { return fails(test::Call::fsync, fd) ? -1 : PosixFiles::fsync(fd); }
    int close(int fd) override {
        const bool fail = fails(test::Call::close, fd);
        const int error = errno;
        open_.erase(fd);
        const int result = PosixFiles::close(fd);
        if (fail) {
            errno = error;
            return -1;
        }
        return result;
    }
    int renameat(int from_directory, const char* from, int to_directory, const char* to) override {
        return fails(test::Call::rename, path_at(from_directory, from))
                   ? -1
                   : PosixFiles::renameat(from_directory, from, to_directory, to);
    }
    int unlinkat(int directory, const char* name, int flags) override {
        const std::string path = path_at(directory, name);
        if (fails(test::Call::unlink, path)) {
            refused_unlinks_.insert(path);
            return -1;
        }
        return PosixFiles::unlinkat(directory, name, flags);
    }
    int faccessat(int directory, const char* name, int mode, int flags) override {
        return fails(test::Call::access, path_at(directory, name))
                   ? -1
                   : PosixFiles::faccessat(directory, name, mode, flags);
    }

private:
    bool fails(test::Call call, int fd) {
        const auto it = open_.find(fd);
        return fails(call, it == open_.end() ? std::string() : it->second);
    }
    bool fails(test::Call call, const std::string& path) {
        const std::optional<int> error = countdown_.count(call);
        if (!error) {
            return false;
        }
        if (!first_failure_) {
            first_failure_ = Failed{call, subject_of(path), path};
        }
        errno = *error;
        return true;
    }
    [[nodiscard]] Subject subject_of(const std::string& path) const {
        if (path == directory_ + "/callers.log") {
            return Subject::log;
        }
        if (path.starts_with("lock of ")) {
            return Subject::lock;
        }
        // The run takes the board's folder again as "." wherever it needs a descriptor of it.
        return path == directory_ || path == directory_ + "/." ? Subject::directory : Subject::bulletin;
    }

    std::string directory_;
    test::Countdown countdown_;
    std::optional<Failed> first_failure_;
    std::map<int, std::string> open_;
    std::set<std::string> refused_unlinks_;
};

struct Section {
    const char* name;
    const char* argument;
};

// In the order a run makes them.
constexpr std::array<Section, 4> sections = {{
    {"time.bul", "/T"},
    {"general.bul", "/G"},
    {"bullet.bul", "/B"},
    {"door.bul", "/D"},
}};

const std::string open_log = "Error - Can't open CALLERS.LOG";
const std::string read_log = "Error - Can't read CALLERS.LOG";
const std::string open_output = "Error - Can't open output file";
const std::string write_output = "Error - Can't write output file";

// About 20 KB of records with every kind of line: several reads a pass, several passes.
std::string fixture_log() {
    std::string log;
    for (int i = 0; i < 160; ++i) {
        log += busy_record(1000 + i, i < 80 ? "03-15-93" : "04-02-93");
    }
    return log;
}

std::string old_bulletin(const Section& section) {
    return std::string("the old ") + section.name + " of last night\r\n";
}

std::string trimmed_row(const TextScreen& screen, int y) {
    std::string row = row_of(screen, y);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

struct SwitchSet {
    const char* name;
    std::vector<int> sections;  // indexes into `sections`
};

void PrintTo(const SwitchSet& set, std::ostream* out) {
    *out << set.name;
}

class FaultInjection : public ::testing::TestWithParam<SwitchSet> {
protected:
    void SetUp() override {
        const TempDir reference_dir;
        reference_dir.write("callers.log", fixture_log());
        const RunOutcome reference = run_in(reference_dir, arguments());
        ASSERT_EQ(reference.status, 0);
        for (int index : GetParam().sections) {
            const Section& section = sections[static_cast<std::size_t>(index)];
            new_[index] = reference_dir.read(section.name);
            ASSERT_FALSE(new_[index].empty());
        }
    }

    [[nodiscard]] std::vector<std::string> arguments() const {
        std::vector<std::string> words;
        for (int index : GetParam().sections) {
            words.emplace_back(sections[static_cast<std::size_t>(index)].argument);
        }
        words.insert(words.end(), {"/P", "Night", "Owl", "BBS"});
        return words;
    }

    [[nodiscard]] bool asked(int index) const { return new_.count(index) != 0; }

    // Runs with the N-th call failing; false once the run got through without reaching it.
    bool run_failing(std::uint64_t n, Mode mode);

    std::map<int, std::string> new_;
};

bool FaultInjection::run_failing(std::uint64_t n, Mode mode) {
    const TempDir dir;
    dir.write("callers.log", fixture_log());
    for (const Section& section : sections) {
        dir.write(section.name, old_bulletin(section));
    }
    InjectingOps files(dir.path(), n, mode);
    const RunOutcome outcome = run_in(dir, arguments(), files);
    const auto& failure = files.first_failure();
    const char* how = mode == Mode::transient ? " once" : mode == Mode::persistent ? " from then on" : " interrupted";
    const std::string context = "call " + std::to_string(n) + how +
                                (failure ? std::string(": ") + name_of(failure->call) + " " + failure->path : "");
    SCOPED_TRACE(context);

    EXPECT_EQ(files.open_descriptors(), 0U) << "a descriptor was left open";
    const std::string row24 = trimmed_row(outcome.screen, 24);
    if (!failure) {
        EXPECT_EQ(outcome.status, 0);
    } else if (outcome.status == 1) {
        EXPECT_TRUE(row24 == open_log || row24 == read_log || row24 == open_output || row24 == write_output)
            << "row 24: " << row24;
        // Standard error adds the file and the reason of the call that failed.
        const std::string file = row24 == open_log || row24 == read_log ? "callers.log" : ".bul";
        const std::string reason = reason_of({mode == Mode::interrupted ? EINTR : EIO});
        EXPECT_TRUE(outcome.errors.starts_with("tambrix: " + row24 + " (")) << outcome.errors;
        EXPECT_TRUE(outcome.errors.ends_with(file + ": " + reason + ")\n")) << outcome.errors;
    } else {
        EXPECT_EQ(outcome.status, 0) << "row 24: " << row24;
        EXPECT_EQ(outcome.errors, "");
    }

    // A failure the run cannot work around has one message, whatever came before it.
    if (failure && mode == Mode::interrupted) {
        // An interrupted read or write is simply made again.
        const test::Call call = failure->call;
        if (call == test::Call::pread || call == test::Call::write) {
            EXPECT_EQ(outcome.status, 0) << "an interrupted " << name_of(call) << " was not retried; row 24: " << row24;
        }
    } else if (failure && (mode == Mode::transient || failure->subject == Subject::log)) {
        using test::Call;
        const Call call = failure->call;
        if (failure->subject == Subject::log && (call == Call::open || call == Call::fstat)) {
            EXPECT_EQ(row24, open_log);
        } else if (failure->subject == Subject::log && call == Call::pread) {
            EXPECT_EQ(row24, read_log) << "a read error was taken for the end of the log";
        } else if (failure->subject == Subject::bulletin &&
                   (call == Call::write || call == Call::fsync || call == Call::close || call == Call::rename ||
                    call == Call::fchmod)) {
            EXPECT_EQ(row24, write_output) << "a failed write went unreported";
        }
    }

    // No name is left in the directory but those that were there, unless the very unlink
    // that would have removed it was refused.
    std::set<std::string> expected = {"callers.log"};
    for (const Section& section : sections) {
        expected.insert(section.name);
    }
    for (const std::string& name : dir.entries()) {
        if (expected.count(name) == 0) {
            EXPECT_EQ(files.refused_unlinks().count(dir.file(name)), 1U) << "left behind: " << name;
        }
    }

    // In section order: complete new ones, then at most one that may be either, then old ones.
    bool later_are_old = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        const std::string now = dir.read(section.name);
        const bool is_old = now == old_bulletin(section);
        const bool is_new = asked(static_cast<int>(i)) && now == new_[static_cast<int>(i)];
        EXPECT_TRUE(is_old || is_new) << section.name << " is neither the old bulletin nor the complete new one";
        if (!asked(static_cast<int>(i))) {
            continue;
        }
        if (outcome.status == 0) {
            EXPECT_TRUE(is_new) << section.name << " was not replaced by a run that succeeded";
        }
        if (later_are_old) {
            EXPECT_TRUE(is_old) << section.name << " was written after an earlier section failed";
        }
        later_are_old = later_are_old || !is_new;
    }
    return failure.has_value();
}

TEST_P(FaultInjection, FailingOnceKeepsTheBulletinsWhole) {
    std::uint64_t n = 1;
    while (run_failing(n, Mode::transient) && !HasFailure()) {
        ++n;
    }
    EXPECT_GT(n, 16U) << "the run made fewer calls than a run over this log needs";
}

TEST_P(FaultInjection, FailingFromThenOnKeepsTheBulletinsWhole) {
    std::uint64_t n = 1;
    while (run_failing(n, Mode::persistent) && !HasFailure()) {
        ++n;
    }
    EXPECT_GT(n, 16U) << "the run made fewer calls than a run over this log needs";
}

TEST_P(FaultInjection, InterruptedOnceKeepsTheBulletinsWhole) {
    std::uint64_t n = 1;
    while (run_failing(n, Mode::interrupted) && !HasFailure()) {
        ++n;
    }
    EXPECT_GT(n, 16U) << "the run made fewer calls than a run over this log needs";
}

INSTANTIATE_TEST_SUITE_P(Switches, FaultInjection,
                         ::testing::Values(SwitchSet{"time", {0}}, SwitchSet{"general", {1}},
                                           SwitchSet{"bulletin", {2}}, SwitchSet{"door", {3}},
                                           SwitchSet{"all", {0, 1, 2, 3}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The board's folder in memory, "/bbs", with the log and last night's bulletins.
void put_board(test::MemoryFiles& files, const std::string& log) {
    files.make_directory("/bbs");
    files.put("/bbs/callers.log", log);
    for (const Section& section : sections) {
        files.put(std::string("/bbs/") + section.name, old_bulletin(section));
    }
}

void expect_old_bulletins(const test::MemoryFiles& files) {
    for (const Section& section : sections) {
        EXPECT_EQ(*files.contents(std::string("/bbs/") + section.name), old_bulletin(section)) << section.name;
    }
    EXPECT_EQ(files.entries_of("/bbs").size(), 5U);
}

// A disk that is full (or over quota, or failing): no new file can be made and no byte
// written. Rewriting the old bulletin in place would destroy it and still not get the new
// one out; the old one must stay as it was.
TEST(FaultInjection, AFullDiskLeavesTheOldBulletinsAsTheyWere) {
    for (const int error : {ENOSPC, EDQUOT, EIO}) {
        SCOPED_TRACE(error);
        test::MemoryFiles files;
        put_board(files, fixture_log());
        files.fill_disk(error);
        const RunOutcome outcome = run_in("/bbs", {"/T", "/G", "/B", "/D"}, files);
        EXPECT_EQ(outcome.status, 1);
        const std::string row24 = trimmed_row(outcome.screen, 24);
        EXPECT_TRUE(row24 == open_output || row24 == write_output) << "row 24: " << row24;
        EXPECT_TRUE(outcome.errors.ends_with(": " + reason_of({error}) + ")\n")) << outcome.errors;
        expect_old_bulletins(files);
    }
}

// The end date is sought in the last bytes of the text, after the pass; where the last of
// the reader's blocks holds fewer of them than the search takes, it reads back into the one
// before. A failure there ends the run as a failure of any other read does.
TEST(FaultInjection, AReadFailingWhileTheEndDateIsSoughtKeepsTheOldBulletins) {
    std::string log;
    for (int i = 0; log.size() < CallersLog::default_block_size + 300; ++i) {
        log += dos_lines({"CALLER # " + std::to_string(i) + "  SOME CALLER from SPRINGFIELD, IL",
                          connection_line(i % 24, 1 + i % 6, 9600, i % 2 == 0 ? "03-15-93" : "04-02-93")});
    }
    test::MemoryFiles files;
    put_board(files, log);
    files.fail_read_back(EIO);
    const RunOutcome outcome = run_in("/bbs", {"/T", "/G", "/B", "/D"}, files);
    ASSERT_TRUE(files.read_back_failed_at().has_value()) << "no read went back over the log";
    EXPECT_EQ(*files.read_back_failed_at(), log.size()) << "the pass had not read the whole log";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(trimmed_row(outcome.screen, 24), read_log);
    EXPECT_EQ(outcome.errors, "tambrix: " + read_log + " (callers.log: " + reason_of({EIO}) + ")\n");
    expect_old_bulletins(files);
}

}  // namespace
}  // namespace tambrix
