#include "screen/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness_posix.h"
#include "screen/text_screen.h"
#include "system/files_posix.h"
#include "system/temporary_names.h"
#include "unprivileged.h"

namespace tambrix {
namespace {

using test::connection_line;
using test::dos_lines;
using test::path_at;
using test::row_of;
using test::TempDir;

using Names = std::vector<std::string>;

// The umask is the process's; every test that sets one gives the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

bool is_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string link_target(const std::string& path) {
    char target[4096];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

Names entries_of(const std::string& directory) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}

// A page with text in every band row, so that a file built from other rows shows.
TextScreen lettered_screen() {
    TextScreen screen;
    for (int y = 1; y <= 25; ++y) {
        screen.move(1, y);
        screen.print(std::string(1, static_cast<char>('a' + y - 1)));
    }
    return screen;
}

const std::string old_bulletin = "an older bulletin, longer than any new one would be\r\n" + std::string(3000, 'Z');

TEST(Capture, RowsAre78ColumnsOfUntranslatedBytesAndCrLf) {
    TextScreen screen;
    screen.move(1, 3);
    screen.print("Left");
    screen.move(77, 3);
    screen.print("ABCD");  // columns 77 to 80: C and D are not saved
    screen.move(1, 4);
    for (const unsigned char glyph : {0xBA, 0xDB, 0xC4, 0x00, 0x0A, 0x0D, 0x1A, 0xFF}) {
        screen.put_char(glyph);
    }
    // Row 5 stays empty.
    std::vector<std::string> before;
    for (int y = 1; y <= 25; ++y) {
        before.push_back(row_of(screen, y));
    }

    TempDir dir;
    PosixFiles files;
    ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 5).result, ReplaceResult::ok);

    const std::string expected = "Left" + spaces(72) + "AB\r\n" +                                      // row 3
                                 std::string("\xBA\xDB\xC4\0\n\r\x1A\xFF", 8) + spaces(70) + "\r\n" +  // row 4
                                 spaces(78) + "\r\n";                                                  // row 5
    EXPECT_EQ(dir.read("general.bul"), expected);
    // Reading changes no cell, and leaves the cursor on the last cell read.
    for (int y = 1; y <= 25; ++y) {
        EXPECT_EQ(row_of(screen, y), before[static_cast<std::size_t>(y - 1)]) << "row " << y;
    }
    EXPECT_EQ(screen.cursor_x(), 78);
    EXPECT_EQ(screen.cursor_y(), 5);
}

struct BandCase {
    int top;
    int bottom;
    std::size_t bytes;
};

TEST(Capture, AFileOfNRowsHas80TimesNBytesInScreenOrder) {
    for (const BandCase& band : {BandCase{3, 20, 1440}, BandCase{3, 22, 1600}, BandCase{1, 25, 2000},
                                 BandCase{12, 12, 80}, BandCase{21, 20, 0}, BandCase{25, 1, 0}}) {
        SCOPED_TRACE(::testing::Message() << "rows " << band.top << " to " << band.bottom);
        TextScreen screen = lettered_screen();
        TempDir dir;
        PosixFiles files;
        ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("time.bul"), band.top, band.bottom).result,
                  ReplaceResult::ok);
        // With the first row past the last the file is made and left empty.
        ASSERT_TRUE(dir.exists("time.bul"));
        const std::string file = dir.read("time.bul");
        ASSERT_EQ(file.size(), band.bytes);
        for (std::size_t line = 0; line * 80 < file.size(); ++line) {
            const int y = band.top + static_cast<int>(line);
            EXPECT_EQ(file.substr(line * 80, 80), std::string(1, static_cast<char>('a' + y - 1)) + spaces(77) + "\r\n");
        }
    }
}

TEST(Capture, AnExistingFileIsReplacedNotAppendedTo) {
    TextScreen screen = lettered_screen();
    TempDir dir;
    dir.write("general.bul", old_bulletin);
    PosixFiles files;
    ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result, ReplaceResult::ok);
    const std::string file = dir.read("general.bul");
    EXPECT_EQ(file.size(), 1440U);
    EXPECT_EQ(file.substr(0, 80), "c" + spaces(77) + "\r\n");
    EXPECT_EQ(file.find('Z'), std::string::npos);
    EXPECT_EQ(dir.entries(), Names{"general.bul"});
}

TEST(Capture, ANewFileHasThePermissionsOfAPlainCreate) {
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{0, 0666}}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.mask);
        const ScopedUmask mask(c.mask);
        TextScreen screen;
        TempDir dir;
        PosixFiles files;
        ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("door.bul"), 3, 22).result, ReplaceResult::ok);
        EXPECT_EQ(mode_of(dir.file("door.bul")), c.mode);
    }
}

TEST(Capture, AnExistingFileKeepsItsPermissions) {
    const ScopedUmask mask(022);
    for (const mode_t mode : {mode_t{0604}, mode_t{0600}, mode_t{0664}, mode_t{0666}, mode_t{0640}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
        TextScreen screen = lettered_screen();
        TempDir dir;
        dir.write("bullet.bul", old_bulletin);
        ASSERT_EQ(::chmod(dir.file("bullet.bul").c_str(), mode), 0);
        PosixFiles files;
        ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("bullet.bul"), 3, 22).result, ReplaceResult::ok);
        EXPECT_EQ(mode_of(dir.file("bullet.bul")), mode);
        EXPECT_EQ(dir.read("bullet.bul").size(), 1600U);
    }
}

TEST(Capture, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute link" : "relative link");
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("boards").c_str(), 0755), 0);
        dir.write("boards/general.bul", old_bulletin);
        ASSERT_EQ(::chmod(dir.file("boards/general.bul").c_str(), 0604), 0);
        const std::string target = absolute ? dir.file("boards/general.bul") : "boards/general.bul";
        ASSERT_EQ(::symlink(target.c_str(), dir.file("general.bul").c_str()), 0);

        TextScreen screen = lettered_screen();
        PosixFiles files;
        ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result, ReplaceResult::ok);
        EXPECT_TRUE(is_link(dir.file("general.bul")));
        EXPECT_EQ(link_target(dir.file("general.bul")), target);
        EXPECT_EQ(dir.read("boards/general.bul"), capture_rows(screen, 3, 20));
        EXPECT_EQ(mode_of(dir.file("boards/general.bul")), 0604U);
        EXPECT_EQ(dir.entries(), (Names{"boards", "general.bul"}));
        EXPECT_EQ(entries_of(dir.file("boards")), Names{"general.bul"});
    }
}

// A plain create through a link that points at nothing makes the file it points at.
TEST(Capture, ADanglingLinkGetsItsTargetCreated) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("boards").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("boards/time.bul", dir.file("time.bul").c_str()), 0);
    const ScopedUmask mask(022);
    TextScreen screen = lettered_screen();
    PosixFiles files;
    ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("time.bul"), 3, 22).result, ReplaceResult::ok);
    EXPECT_TRUE(is_link(dir.file("time.bul")));
    EXPECT_EQ(dir.read("boards/time.bul"), capture_rows(screen, 3, 22));
    EXPECT_EQ(mode_of(dir.file("boards/time.bul")), 0644U);
    EXPECT_EQ(entries_of(dir.file("boards")), Names{"time.bul"});
}

TEST(Capture, ADirectoryOfTheBulletinsNameCannotBeOpened) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("general.bul").c_str(), 0755), 0);
    TextScreen screen = lettered_screen();
    PosixFiles files;
    EXPECT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result, ReplaceResult::cannot_open);
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file("general.bul").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(dir.entries(), Names{"general.bul"});
    EXPECT_EQ(entries_of(dir.file("general.bul")), Names{});
}

// Root is refused no permission: as root these run as the unprivileged user.
TEST(Capture, ADirectoryWithoutWritePermissionTakesNoNewBulletin) {
    const test::UnprivilegedArea area;
    area.run([] {
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        TextScreen screen = lettered_screen();
        PosixFiles files;
        EXPECT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result,
                  ReplaceResult::cannot_open);
        EXPECT_EQ(dir.entries(), Names{});
    });
}

// Without a temporary file beside it a bulletin could only be rewritten in place, and a
// failure part way would lose the old one: the directory refuses it as a whole.
TEST(Capture, AWritableBulletinInADirectoryWithoutWritePermissionStaysAsItWas) {
    const test::UnprivilegedArea area;
    area.run([] {
        TempDir dir;
        dir.write("general.bul", old_bulletin);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        TextScreen screen = lettered_screen();
        PosixFiles files;
        EXPECT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result,
                  ReplaceResult::cannot_open);
        EXPECT_EQ(dir.read("general.bul"), old_bulletin);
        EXPECT_EQ(dir.entries(), Names{"general.bul"});
    });
}

TEST(Capture, AReadOnlyBulletinCannotBeOpenedAndStaysAsItWas) {
    const test::UnprivilegedArea area;
    area.run([] {
        TempDir dir;
        dir.write("general.bul", old_bulletin);
        ASSERT_EQ(::chmod(dir.file("general.bul").c_str(), 0444), 0);
        TextScreen screen = lettered_screen();
        PosixFiles files;
        EXPECT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result,
                  ReplaceResult::cannot_open);
        EXPECT_EQ(dir.read("general.bul"), old_bulletin);
        EXPECT_EQ(mode_of(dir.file("general.bul")), 0444U);
        EXPECT_EQ(dir.entries(), Names{"general.bul"});
    });
}

// What the kernel answers a user without write permission, for runs as root too.
// (Not MemoryFiles: the kernel's own files, only the permission refused.)
class DeniedOps final : public PosixFiles {
public:
    // `directory`: no new file in it; `file`: that file may not be written.
    DeniedOps(bool directory, std::string file) : directory_(directory), file_(std::move(file)) {}

    // The file cannot even be looked at (a disk or network error): that is no sign it is gone.
    bool stat_fails = false;

    int openat(int directory, const char* name, int flags, mode_t mode) override {
        const std::string path = path_at(directory, name);
        const bool writing = (flags & O_ACCMODE) != O_RDONLY;
        if ((directory_ && (flags & O_CREAT) != 0 && !exists(path.c_str())) || (writing && is_file(path.c_str()))) {
            errno = EACCES;
            return -1;
        }
        return PosixFiles::openat(directory, name, flags, mode);
    }
    int fstatat(int directory, const char* name, struct stat& info, int flags) override {
        if (stat_fails && is_file(path_at(directory, name).c_str())) {
            errno = EIO;
            return -1;
        }
        return PosixFiles::fstatat(directory, name, info, flags);
    }
    int faccessat(int directory, const char* name, int mode, int flags) override {
        if ((mode & W_OK) != 0 && is_file(path_at(directory, name).c_str())) {
            errno = EACCES;
            return -1;
        }
        return PosixFiles::faccessat(directory, name, mode, flags);
    }

private:
    static bool exists(const char* path) {
        struct stat info {};
        return ::lstat(path, &info) == 0;
    }
    [[nodiscard]] bool is_file(const char* path) const { return !file_.empty() && file_ == path; }

    bool directory_;
    std::string file_;
};

TEST(Capture, WithoutWritePermissionNothingIsLeftBehindAndNothingChanges) {
    struct Case {
        const char* name;
        bool directory_denied;
        bool bulletin_denied;
        bool old_file;
        bool stat_fails = false;
    };
    for (const Case& c :
         {Case{"directory, no bulletin", true, false, false}, Case{"directory, writable bulletin", true, false, true},
          Case{"read-only bulletin", false, true, true}, Case{"directory and read-only bulletin", true, true, true},
          Case{"read-only bulletin that cannot be looked at", false, true, true, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.old_file) {
            dir.write("general.bul", old_bulletin);
        }
        DeniedOps files(c.directory_denied, c.bulletin_denied ? dir.file("general.bul") : std::string());
        files.stat_fails = c.stat_fails;
        TextScreen screen = lettered_screen();
        const Replacement replaced = write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20);
        EXPECT_EQ(replaced.result, ReplaceResult::cannot_open);
        EXPECT_EQ(replaced.error.code, c.stat_fails ? EIO : EACCES) << "the reason travels back with the failure";
        EXPECT_EQ(dir.entries(), c.old_file ? Names{"general.bul"} : Names{});
        if (c.old_file) {
            EXPECT_EQ(dir.read("general.bul"), old_bulletin);
        }
    }
}

// Fails every call of one kind that concerns a file whose name holds `name`, or the
// temporary file made to replace it (the first one made after that name was looked at).
// (Not MemoryFiles: aimed by the file it is about, whatever the order of the calls.)
class FailingOps final : public PosixFiles {
public:
    enum class Call { write, fchmod, fsync, close, rename };

    FailingOps(Call call, std::string name) : call_(call), name_(std::move(name)) {}

    // Each kind fails with a reason of its own, so that a test can tell which one was reported.
    static int error_of(Call call) {
        switch (call) {
            case Call::write:
                return ENOSPC;
            case Call::fchmod:
                return EPERM;
            case Call::fsync:
            case Call::close:
                return EIO;
            case Call::rename:
                return EXDEV;
        }
        return 0;
    }

    int openat(int directory, const char* name, int flags, mode_t mode) override {
        const int fd = PosixFiles::openat(directory, name, flags, mode);
        const bool temporary = temporary_name_owner(std::filesystem::path(name).filename().string()).has_value();
        if (fd >= 0 && (path_at(directory, name).find(name_) != std::string::npos || (temporary && replacing_))) {
            watched_.insert(fd);
            replacing_ = false;
        }
        return fd;
    }
    int fstatat(int directory, const char* name, struct stat& info, int flags) override {
        if (std::string_view(name) != "." && !temporary_name_owner(std::filesystem::path(name).filename().string())) {
            replacing_ = path_at(directory, name).find(name_) != std::string::npos;
        }
        return PosixFiles::fstatat(directory, name, info, flags);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        return fails(Call::write, fd) ? fail(error_of(Call::write)) : PosixFiles::write(fd, data, size);
    }
    int fchmod(int fd, mode_t mode) override {
        return fails(Call::fchmod, fd) ? fail(error_of(Call::fchmod)) : PosixFiles::fchmod(fd, mode);
    }
    int fsync(int fd) override { return fails(Call::fsync, fd) ? fail(error_of(Call::fsync)) : PosixFiles::fsync(fd); }
    int close(int fd) override {
        const bool failing = fails(Call::close, fd);
        watched_.erase(fd);
        const int closed = PosixFiles::close(fd);  // a failed close still releases the descriptor
        return failing ? fail(error_of(Call::close)) : closed;
    }
    int renameat(int from_directory, const char* from, int to_directory, const char* to) override {
        if (call_ == Call::rename && path_at(to_directory, to).find(name_) != std::string::npos) {
            ++failures;
            return fail(error_of(Call::rename));
        }
        return PosixFiles::renameat(from_directory, from, to_directory, to);
    }

    int failures = 0;

private:
    bool fails(Call call, int fd) {
        if (call != call_ || watched_.count(fd) == 0) {
            return false;
        }
        ++failures;
        return true;
    }
    static int fail(int error) {
        errno = error;
        return -1;
    }

    Call call_;
    std::string name_;
    std::set<int> watched_;
    bool replacing_ = false;  // `name` was looked at last: the next temporary file is its
};

struct FailureCase {
    const char* name;
    FailingOps::Call call;
    bool old_file;
};

class WriteFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailures, LeaveTheOldFileAndNoTemporaryFile) {
    const FailureCase& c = GetParam();
    TempDir dir;
    if (c.old_file) {
        dir.write("general.bul", old_bulletin);
        ASSERT_EQ(::chmod(dir.file("general.bul").c_str(), 0640), 0);
    }
    FailingOps files(c.call, "general.bul");
    TextScreen screen = lettered_screen();
    const Replacement replaced = write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20);
    EXPECT_EQ(replaced.result, ReplaceResult::cannot_write);
    EXPECT_EQ(replaced.error.code, FailingOps::error_of(c.call)) << "the failing call's own reason";
    EXPECT_GT(files.failures, 0);
    if (c.old_file) {
        EXPECT_EQ(dir.entries(), Names{"general.bul"});
        EXPECT_EQ(dir.read("general.bul"), old_bulletin);
        EXPECT_EQ(mode_of(dir.file("general.bul")), 0640U);
    } else {
        EXPECT_EQ(dir.entries(), Names{});
    }
}

INSTANTIATE_TEST_SUITE_P(Capture, WriteFailures,
                         ::testing::Values(FailureCase{"WriteOverOld", FailingOps::Call::write, true},
                                           FailureCase{"WriteNew", FailingOps::Call::write, false},
                                           FailureCase{"KeepModeOverOld", FailingOps::Call::fchmod, true},
                                           FailureCase{"FsyncOverOld", FailingOps::Call::fsync, true},
                                           FailureCase{"FsyncNew", FailingOps::Call::fsync, false},
                                           FailureCase{"CloseOverOld", FailingOps::Call::close, true},
                                           FailureCase{"CloseNew", FailingOps::Call::close, false},
                                           FailureCase{"RenameOverOld", FailingOps::Call::rename, true},
                                           FailureCase{"RenameNew", FailingOps::Call::rename, false}),
                         [](const ::testing::TestParamInfo<FailureCase>& case_info) { return case_info.param.name; });

// Writes may be cut short or interrupted; the file must still come out whole.
// (Not MemoryFiles: the real file must come out whole through the kernel's own writes.)
class ChoppyWrites final : public PosixFiles {
public:
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (calls++ % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return PosixFiles::write(fd, data, size < 7 ? size : 7);
    }
    int calls = 0;
};

TEST(Capture, ShortAndInterruptedWritesStillGiveTheWholeFile) {
    TempDir dir;
    dir.write("general.bul", old_bulletin);
    ChoppyWrites files;
    TextScreen screen = lettered_screen();
    ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result, ReplaceResult::ok);
    EXPECT_EQ(dir.read("general.bul"), capture_rows(screen, 3, 20));
    EXPECT_GT(files.calls, 200);
    EXPECT_EQ(dir.entries(), Names{"general.bul"});
}

// Through a run: the message under the page, the exit status, the earlier bulletin kept.
TEST(Capture, AFailedWriteEndsTheRunWithItsMessageAndKeepsTheOldBulletin) {
    TempDir dir;
    dir.write("callers.log", dos_lines({"CALLER # 1  ALICE", connection_line(9, 1, 2400, "03-15-91")}));
    dir.write("general.bul", old_bulletin);
    FailingOps files(FailingOps::Call::fsync, "general.bul");
    const test::RunOutcome outcome = run_in(dir, {"/T", "/G", "/B"}, files);
    EXPECT_EQ(outcome.status, 1);
    const std::string message = "Error - Can't write output file";
    EXPECT_EQ(row_of(outcome.screen, 24), message + spaces(80 - message.size()));
    EXPECT_EQ(outcome.errors, "tambrix: " + message + " (general.bul: Input/output error)\n");
    // The general page stays on the screen above the message.
    EXPECT_EQ(test::cells(outcome.screen, 32, 4, 18), "General Statistics");
    EXPECT_EQ(dir.read("general.bul"), old_bulletin);
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    EXPECT_EQ(dir.entries(), (Names{"callers.log", "general.bul", "time.bul"}));
}

}  // namespace
}  // namespace tambrix
