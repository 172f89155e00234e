/*
 * Checks that a band of text screen rows is saved to disk as fixed 80-byte lines and that the file
 * is replaced as a whole or left alone. Tests of names, links and permission bits write through
 * PosixFiles into a fresh temporary directory, while tests that need a chosen call to fail use
 * MemoryFiles, which can be told which call fails and with what error. Most write a page with a
 * different letter in each row, so the saved bytes show which rows were taken. After a refusal or
 * failure they look at the result code, the old contents and the directory listing, because a
 * leftover temporary file counts as an error too.
 */
#include "screen/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness_posix.h"
#include "memory_files.h"
#include "screen/text_screen.h"
#include "system/files_posix.h"
#include "unprivileged.h"

namespace tambrix {
namespace {

using test::connection_line;
using test::dos_lines;
using test::MemoryFiles;
using test::row_of;
using test::TempDir;

using Names = std::vector<std::string>;

// The umask is the process's; every test that sets one gives the old one back.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the one before it, so a single call both installs and
    // saves. Copying is deleted because a second object would put the saved mask back a second
    // time, perhaps in the middle of another scope.
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

// Follows links, so for a link this is the mode of the file it points at. The mask 07777 drops the
// file type and keeps the permission, set-id and sticky bits. If stat fails the test is marked
// failed but goes on, and the zeroed struct gives mode 0.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// lstat looks at the link itself, where stat would report its target. A missing path gives false,
// so a link that was removed and one replaced by a plain file both fail the check.
bool is_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string link_target(const std::string& path) {
    char target[4096];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating null, so the string is built from the returned length. An
    // error gives an empty string, which matches no target used here.
    return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

Names entries_of(const std::string& directory) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives names in no fixed order, so they are sorted to be comparable with a
    // literal list. It leaves out "." and "..", so an empty directory gives an empty list.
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
        // Row 1 gets 'a', row 3 'c' and row 25 'y', each in column 1 with the rest of the row
        // blank.
        screen.print(std::string(1, static_cast<char>('a' + y - 1)));
    }
    return screen;
}

// Over 3000 bytes, while a full page of 25 rows is only 2000, so writing over it without
// truncating would leave a tail. The capital Z appears in no lettered page, which holds only 'a'
// to 'y', so one Z in the result betrays old data.
const std::string old_bulletin = "an older bulletin, longer than any new one would be\r\n" + std::string(3000, 'Z');

TEST(Capture, RowsAre78ColumnsOfUntranslatedBytesAndCrLf) {
    TextScreen screen;
    screen.move(1, 3);
    screen.print("Left");
    screen.move(77, 3);
    screen.print("ABCD");  // columns 77 to 80: C and D are not saved
    screen.move(1, 4);
    // These include null, line feed, carriage return and 0x1A, which a text-mode writer or a C
    // string would change or stop at. All eight must reach the file as they are, one column each.
    for (const unsigned char glyph : {0xBA, 0xDB, 0xC4, 0x00, 0x0A, 0x0D, 0x1A, 0xFF}) {
        screen.put_char(glyph);
    }
    // Row 5 stays empty.
    std::vector<std::string> before;
    // Taken before the write, for all 25 rows, so that a change outside the saved band is noticed
    // as well.
    for (int y = 1; y <= 25; ++y) {
        before.push_back(row_of(screen, y));
    }

    TempDir dir;
    PosixFiles files;
    ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 5).result, ReplaceResult::ok);

    // Each line is 78 columns plus CR LF. Row 3 is 4 letters, 72 spaces for columns 5 to 76, then
    // A and B in columns 77 and 78. Row 4 is 8 glyphs and 70 spaces; its length is given
    // explicitly because the literal contains a null that would otherwise end it.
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
    // The size is (bottom - top + 1) * 80: rows 3 to 20 are 18 rows and 1440 bytes. Rows 21 to 20
    // give zero by that formula, but rows 25 to 1 would give a negative count, and must also come
    // out as an empty file.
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
        // Fatal on purpose: once the size is known to be right, each 80-byte slice below is a
        // complete line.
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
    // A plain create asks for 0666 and the umask takes bits away, so 027 leaves 0640. If the file
    // is built under a temporary name, that file's own mode must not show through.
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
    // Under umask 022 a newly created file could not be 0664 or 0666, since the group and other
    // write bits would be cleared. Those two cases pass only if the old mode is put on the
    // replacement explicitly.
    for (const mode_t mode : {mode_t{0604}, mode_t{0600}, mode_t{0664}, mode_t{0666}, mode_t{0640}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
        TextScreen screen = lettered_screen();
        TempDir dir;
        dir.write("bullet.bul", old_bulletin);
        // Set by chmod, which ignores the umask, so the starting mode is exactly the one named by
        // the case.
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
        // A relative target counts from the directory that holds the link, not from the process's
        // working directory, so the two forms exercise different path resolution.
        const std::string target = absolute ? dir.file("boards/general.bul") : "boards/general.bul";
        ASSERT_EQ(::symlink(target.c_str(), dir.file("general.bul").c_str()), 0);

        TextScreen screen = lettered_screen();
        PosixFiles files;
        ASSERT_EQ(write_screen_to_disk(screen, files, dir.file("general.bul"), 3, 20).result, ReplaceResult::ok);
        EXPECT_TRUE(is_link(dir.file("general.bul")));
        EXPECT_EQ(link_target(dir.file("general.bul")), target);
        // The expected bytes can be taken from the screen after the write because saving changes
        // no cell.
        EXPECT_EQ(dir.read("boards/general.bul"), capture_rows(screen, 3, 20));
        EXPECT_EQ(mode_of(dir.file("boards/general.bul")), 0604U);
        // Both directories are listed, since a temporary file could be left beside the link or
        // beside its target.
        EXPECT_EQ(dir.entries(), (Names{"boards", "general.bul"}));
        EXPECT_EQ(entries_of(dir.file("boards")), Names{"general.bul"});
    }
}

// A plain create through a link that points at nothing makes the file it points at.
TEST(Capture, ADanglingLinkGetsItsTargetCreated) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("boards").c_str(), 0755), 0);
    // The folder boards exists but the file in it does not, so only the last step of following the
    // link fails. With no old file to copy a mode from, the new one gets 0666 less the umask,
    // 0644.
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
    // The expected result is cannot_open, not cannot_write: the directory has to be turned down
    // before the page is written, not when a finished file fails to take its name.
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
        // The directory is made inside the function, so that it belongs to the user the function
        // runs as and the chmod on it is allowed.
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
        // Comes after the bulletin is written, because no file can be created in the directory
        // once its write bits are gone.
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
        // The directory stays writable, and rename asks for write permission on the directory, not
        // on the file it replaces. The refusal therefore has to come from a check of the
        // bulletin's own permissions.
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

// A user without write permission: the folder's or the file's bits refuse it, for runs as
// root too.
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
        MemoryFiles files;
        files.make_directory("/bbs", c.directory_denied ? 0555 : 0755);
        if (c.old_file) {
            files.put("/bbs/general.bul", old_bulletin, c.bulletin_denied ? 0444 : 0644);
        }
        if (c.stat_fails) {
            // The file cannot even be looked at (a disk or network error): that is no sign it is gone.
            files.fail_call(1, MemoryFiles::Failure::persistent, EIO, MemoryFiles::Op::fstatat, "/bbs/general.bul");
        }
        TextScreen screen = lettered_screen();
        const Replacement replaced = write_screen_to_disk(screen, files, "/bbs/general.bul", 3, 20);
        EXPECT_EQ(replaced.result, ReplaceResult::cannot_open);
        EXPECT_EQ(replaced.error.code, c.stat_fails ? EIO : EACCES) << "the reason travels back with the failure";
        EXPECT_EQ(files.entries_of("/bbs"), c.old_file ? Names{"general.bul"} : Names{});
        if (c.old_file) {
            EXPECT_EQ(*files.contents("/bbs/general.bul"), old_bulletin);
        }
    }
}

// Each kind of call fails with a reason of its own, so that a test can tell which one was reported.
int error_of(MemoryFiles::Op call) {
    switch (call) {
        case MemoryFiles::Op::write:
            return ENOSPC;
        case MemoryFiles::Op::fchmod:
            return EPERM;
        case MemoryFiles::Op::rename:
            return EXDEV;
        // Both fsync and close end up here, so a test can tell them from the other kinds but not
        // from each other.
        default:
            return EIO;
    }
}

struct FailureCase {
    // Becomes part of the test's name, where GoogleTest accepts no spaces or punctuation and needs
    // each one to be different.
    const char* name;
    MemoryFiles::Op call;  // every call of that kind fails
    bool old_file;
};

class WriteFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailures, LeaveTheOldFileAndNoTemporaryFile) {
    const FailureCase& c = GetParam();
    MemoryFiles files;
    files.make_directory("/bbs");
    if (c.old_file) {
        files.put("/bbs/general.bul", old_bulletin, 0640);
    }
    // Failing from the first call on means a retry cannot hide the error. For fsync it is the
    // file's own sync that fails, before the rename, so the old bulletin is still under its name.
    files.fail_call(1, MemoryFiles::Failure::persistent, error_of(c.call), c.call);
    TextScreen screen = lettered_screen();
    const Replacement replaced = write_screen_to_disk(screen, files, "/bbs/general.bul", 3, 20);
    EXPECT_EQ(replaced.result, ReplaceResult::cannot_write);
    EXPECT_EQ(replaced.error.code, error_of(c.call)) << "the failing call's own reason";
    if (c.old_file) {
        EXPECT_EQ(files.entries_of("/bbs"), Names{"general.bul"});
        EXPECT_EQ(*files.contents("/bbs/general.bul"), old_bulletin);
        // This mode_of belongs to MemoryFiles and includes the file type, unlike the helper above,
        // hence S_IFREG in the expected value.
        EXPECT_EQ(files.mode_of("/bbs/general.bul"), S_IFREG | 0640U);
    } else {
        EXPECT_EQ(files.entries_of("/bbs"), Names{});
    }
    // Also holds for the close cases: a descriptor whose close reported an error must still not
    // count as open.
    EXPECT_EQ(files.open_descriptors(), 0U);
}

// Write, fsync, close and rename each fail once over an old bulletin and once with none. The
// fchmod case appears only with an old file, whose mode has to be kept.
INSTANTIATE_TEST_SUITE_P(Capture, WriteFailures,
                         ::testing::Values(FailureCase{"WriteOverOld", MemoryFiles::Op::write, true},
                                           FailureCase{"WriteNew", MemoryFiles::Op::write, false},
                                           FailureCase{"KeepModeOverOld", MemoryFiles::Op::fchmod, true},
                                           FailureCase{"FsyncOverOld", MemoryFiles::Op::fsync, true},
                                           FailureCase{"FsyncNew", MemoryFiles::Op::fsync, false},
                                           FailureCase{"CloseOverOld", MemoryFiles::Op::close, true},
                                           FailureCase{"CloseNew", MemoryFiles::Op::close, false},
                                           FailureCase{"RenameOverOld", MemoryFiles::Op::rename, true},
                                           FailureCase{"RenameNew", MemoryFiles::Op::rename, false}),
                         [](const ::testing::TestParamInfo<FailureCase>& case_info) { return case_info.param.name; });

// Writes may be cut short or interrupted; the file must still come out whole.
TEST(Capture, ShortAndInterruptedWritesStillGiveTheWholeFile) {
    MemoryFiles files;
    files.make_directory("/bbs");
    files.put("/bbs/general.bul", old_bulletin);
    // At 7 bytes a call, the 1440 bytes of rows 3 to 20 need at least 206 writes that succeed,
    // which is where the bound of 200 below comes from.
    files.limit_writes(7);
    // Every third write is interrupted before it writes anything.
    for (std::uint64_t call = 1; call < 1000; call += 3) {
        files.fail_call(call, MemoryFiles::Failure::transient, EINTR, MemoryFiles::Op::write);
    }
    TextScreen screen = lettered_screen();
    ASSERT_EQ(write_screen_to_disk(screen, files, "/bbs/general.bul", 3, 20).result, ReplaceResult::ok);
    EXPECT_EQ(*files.contents("/bbs/general.bul"), capture_rows(screen, 3, 20));
    EXPECT_GT(files.calls(MemoryFiles::Op::write), 200U);
    EXPECT_EQ(files.entries_of("/bbs"), Names{"general.bul"});
}

// Through a run: the message under the page, the exit status, the earlier bulletin kept.
TEST(Capture, AFailedWriteEndsTheRunWithItsMessageAndKeepsTheOldBulletin) {
    MemoryFiles files;
    files.make_directory("/bbs");
    files.put("/bbs/callers.log", dos_lines({"CALLER # 1  ALICE", connection_line(9, 1, 2400, "03-15-91")}));
    files.put("/bbs/general.bul", old_bulletin);
    // The time bulletin is synced, then its folder; the general bulletin's sync is the third.
    files.fail_call(3, MemoryFiles::Failure::persistent, EIO, MemoryFiles::Op::fsync);
    const test::RunOutcome outcome = test::run_in("/bbs", {"/T", "/G", "/B"}, files);
    EXPECT_EQ(outcome.status, 1);
    const std::string message = "Error - Can't write output file";
    // The message is 31 characters, so 49 spaces follow: the whole row must be blank after it,
    // with nothing of the page left over.
    EXPECT_EQ(row_of(outcome.screen, 24), message + spaces(80 - message.size()));
    // The error output adds what the screen line leaves out, the file's name and the system's
    // reason, which shows the error code travelled up from the failed sync.
    EXPECT_EQ(outcome.errors, "tambrix: " + message + " (general.bul: Input/output error)\n");
    // The general page stays on the screen above the message.
    EXPECT_EQ(test::cells(outcome.screen, 32, 4, 18), "General Statistics");
    EXPECT_EQ(*files.contents("/bbs/general.bul"), old_bulletin);
    // The 1600 bytes are 20 complete lines: a failure on the later bulletin does not undo the
    // earlier one.
    EXPECT_EQ(files.contents("/bbs/time.bul")->size(), 1600U);
    EXPECT_EQ(files.entries_of("/bbs"), (Names{"callers.log", "general.bul", "time.bul"}));
}

}  // namespace
}  // namespace tambrix
