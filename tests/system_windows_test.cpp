// The Windows implementation of the system, held to the promises the POSIX one keeps.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/options.h"
#include "harness.h"
#include "harness_windows.h"
#include "system/error.h"
#include "system/files_windows.h"
#include "system/paths.h"
#include "system/unicode_windows.h"

namespace tambrix {
namespace {

using test::TempDir;

// Asks for size bytes from offset 0 in a single call and cuts the string to the count that came
// back, so a short read shows as a shorter text and not as trailing zero bytes. The size must not
// be negative: the cast would turn it into a huge length.
std::string read_all(WindowsFiles& files, FileId file, std::int64_t size) {
    std::string text(static_cast<std::size_t>(size), '\0');
    const ReadResult got = files.read_at(file, text.data(), text.size(), 0);
    text.resize(got.count);
    return text;
}

TEST(WindowsFiles, TheLogIsReadAtOffsetsAndPastItsEndThereIsNothing) {
    TempDir dir;
    dir.write("callers.log", "0123456789");
    WindowsFiles files;
    const OpenedFile log = files.open_to_read(dir.file("callers.log").c_str());
    ASSERT_NE(log.file, no_file);
    EXPECT_EQ(log.size, 10);
    char data[8] = {};
    const ReadResult middle = files.read_at(log.file, data, 4, 3);
    EXPECT_EQ(std::string_view(data, middle.count), "3456");
    // The file is 10 bytes long, so these are the end itself, one past it, and 2^40. The last does
    // not fit in 32 bits: cut to its low half it would be 0, and the read would return "01234567"
    // where nothing is expected.
    for (const std::int64_t offset : {std::int64_t{10}, std::int64_t{11}, std::int64_t{1} << 40}) {
        const ReadResult past = files.read_at(log.file, data, sizeof data, offset);
        // Reaching the end is a success with a count of 0, so a caller can tell it from a read
        // that went wrong.
        EXPECT_FALSE(past.failed) << offset;
        EXPECT_EQ(past.count, 0U) << offset;
    }
    files.close_file(log.file);
}

// The board keeps its log open for appending, and may rotate it, while the bulletins are made.
TEST(WindowsFiles, TheBoardGoesOnAppendingAndRenamingWhileTheLogIsOpen) {
    TempDir dir;
    dir.write("callers.log", "CALLER # 1\r\n");
    const std::wstring path = widen(dir.file("callers.log"));
    // This handle has append access, so the open below succeeds if it shares writing in turn.
    // Deletion is not shared here, which matters for the rename further down.
    const HANDLE board = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    WindowsFiles files;
    const OpenedFile log = files.open_to_read(dir.file("callers.log").c_str());
    ASSERT_NE(log.file, no_file) << reason_of(log.error);
    DWORD wrote = 0;
    EXPECT_NE(WriteFile(board, "CALLER # 2\r\n", 12, &wrote, nullptr), 0);
    // The board's handle has to go before the rename, since without shared deletion it would block
    // it. What is left open is the log's own handle, so the rename tests how that one was opened.
    CloseHandle(board);
    EXPECT_EQ(log.size, 12) << "the length is the one at opening";
    EXPECT_NE(MoveFileExW(path.c_str(), (path + L".old").c_str(), 0), 0) << "the log can be rotated meanwhile";
    // The handle follows the file to its new name. By now the file holds 24 bytes, but the 12
    // noted at opening end the read just before the second caller.
    EXPECT_EQ(read_all(files, log.file, log.size), "CALLER # 1\r\n");
    files.close_file(log.file);
}

TEST(WindowsFiles, OnlyARegularFileIsALog) {
    TempDir dir;
    WindowsFiles files;
    const OpenedFile missing = files.open_to_read(dir.file("callers.log").c_str());
    EXPECT_EQ(missing.file, no_file);
    // Windows tells a missing file in an existing folder from a missing folder, and the two codes
    // have to come through unchanged.
    EXPECT_EQ(missing.error.code, ERROR_FILE_NOT_FOUND);
    const OpenedFile no_folder = files.open_to_read(dir.file("nowhere/callers.log").c_str());
    EXPECT_EQ(no_folder.error.code, ERROR_PATH_NOT_FOUND);

    ASSERT_NE(CreateDirectoryW(widen(dir.file("callers.log")).c_str(), nullptr), 0);
    EXPECT_EQ(files.open_to_read(dir.file("callers.log").c_str()).file, no_file) << "a folder";
    const OpenedFile device = files.open_to_read("NUL");
    EXPECT_EQ(device.file, no_file) << "a device";
    // The device is turned down for its kind and not by a failed call, so there is no system code
    // to pass on.
    EXPECT_EQ(device.error.code, 0);
}

TEST(WindowsFiles, ABulletinIsReplacedWholeAndNothingElseIsLeft) {
    TempDir dir;
    WindowsFiles files;
    EXPECT_EQ(files.replace(dir.file("time.bul"), "new\r\n").result, ReplaceResult::ok);
    EXPECT_EQ(dir.read("time.bul"), "new\r\n");
    // The old bulletin is longer than the new one, 1440 bytes against 7. Written over in place
    // without being cut, it would keep a tail of x after the new text.
    dir.write("general.bul", std::string(1440, 'x'));
    EXPECT_EQ(files.replace(dir.file("general.bul"), "short\r\n").result, ReplaceResult::ok);
    EXPECT_EQ(dir.read("general.bul"), "short\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"general.bul", "time.bul"}));
}

// A run ended from outside (the task manager, a power cut) leaves its temporary file; the next
// run removes those whose process is gone, and no other file.
TEST(WindowsFiles, TemporaryFilesOfEndedRunsAreRemovedAndNoOthers) {
    TempDir dir;
    // Process ids are multiples of four; this one is never given out.
    const std::string gone = ".tambrix-4294967292-00.tmp";
    // What earlier releases made from the bulletin's name.
    const std::string gone_before = ".time.bul.tmp4294967292-0";
    char own[32];
    std::snprintf(own, sizeof own, ".tambrix-%010lu-07.tmp", static_cast<unsigned long>(GetCurrentProcessId()));
    const std::string alive = own;
    const std::vector<std::string> others{
        ".general.bul.tmp4294967292-0", ".time.bul.tmp4294967292",   ".time.bul.tmpx-0",
        "time.bul.tmp4294967292-0",     ".tambrix-4294967292-0.tmp", ".tambrix-429496729x-00.tmp",
        "tambrix-4294967292-00.tmp"};
    dir.write(gone, "half");
    dir.write(gone_before, "half");
    dir.write(alive, "at work");
    for (const std::string& name : others) {
        dir.write(name, "not ours");
    }
    WindowsFiles files;
    ASSERT_EQ(files.replace(dir.file("time.bul"), "new").result, ReplaceResult::ok);
    EXPECT_FALSE(dir.exists(gone));
    EXPECT_FALSE(dir.exists(gone_before));
    EXPECT_TRUE(dir.exists(alive));
    for (const std::string& name : others) {
        EXPECT_TRUE(dir.exists(name)) << name;
    }
}

// Windows takes no notice of a read-only folder, so a read-only file is the one case.
TEST(WindowsFiles, AReadOnlyBulletinCannotBeOpenedAndStaysAsItWas) {
    TempDir dir;
    dir.write("door.bul", "old");
    ASSERT_NE(SetFileAttributesW(widen(dir.file("door.bul")).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    WindowsFiles files;
    const Replacement replaced = files.replace(dir.file("door.bul"), "new");
    // The refusal has to be reported as a failure to open. The same code coming from the rename is
    // treated as a passing state and waited out, as the BusyTargets cases show.
    EXPECT_EQ(replaced.result, ReplaceResult::cannot_open);
    EXPECT_EQ(replaced.error.code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(dir.read("door.bul"), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"door.bul"});
}

TEST(WindowsFiles, AFolderOfTheBulletinsNameCannotBeOpened) {
    TempDir dir;
    ASSERT_NE(CreateDirectoryW(widen(dir.file("general.bul")).c_str(), nullptr), 0);
    WindowsFiles files;
    // A folder in the bulletin's place gets the same result as a read-only file, and it must still
    // be there afterwards with no temporary file beside it.
    EXPECT_EQ(files.replace(dir.file("general.bul"), "new").result, ReplaceResult::cannot_open);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"general.bul"});
}

TEST(WindowsFiles, AFolderWithLettersBeyondAsciiTakesItsBulletins) {
    TempDir dir;
    const std::string folder = dir.file("Bülletins Ärger ½");
    // The folder is made through the wide call, while WindowsFiles gets the UTF-8 name. The two
    // meet in one folder if both sides convert the name alike.
    ASSERT_NE(CreateDirectoryW(widen(folder).c_str(), nullptr), 0);
    WindowsFiles files;
    EXPECT_EQ(files.replace(folder + "/time.bul", "new\r\n").result, ReplaceResult::ok);
    // Asks Windows directly under the wide name. Reading back through WindowsFiles alone would
    // also succeed if it wrote and read under the same wrongly converted name.
    EXPECT_NE(GetFileAttributesW(widen(folder + "\\time.bul").c_str()), INVALID_FILE_ATTRIBUTES);
    const OpenedFile log = files.open_to_read((folder + "/time.bul").c_str());
    ASSERT_NE(log.file, no_file);
    EXPECT_EQ(read_all(files, log.file, log.size), "new\r\n");
    files.close_file(log.file);
}

// One call of the replacement fails; the old bulletin stays as it was and no temporary file
// is left, whichever it is.
// (Not MemoryFiles, which stands in for POSIX calls: these are Windows' own.)
class FailingCall final : public WindowsFiles {
public:
    enum class Call { create, write, flush, close, move };
    explicit FailingCall(Call call) : call_(call) {}

    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with a null handle or FALSE, so
    // this override differs from the others.
    HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        return fails(Call::create) ? INVALID_HANDLE_VALUE
                                   : WindowsFiles::create_file(path, access, share, disposition, flags);
    }
    BOOL write_file(HANDLE file, const void* data, DWORD size, DWORD& wrote) override {
        return fails(Call::write) ? FALSE : WindowsFiles::write_file(file, data, size, wrote);
    }
    BOOL flush_file_buffers(HANDLE file) override {
        return fails(Call::flush) ? FALSE : WindowsFiles::flush_file_buffers(file);
    }
    BOOL close_handle(HANDLE file) override {
        // A failed close still lets the handle go.
        const BOOL closed = WindowsFiles::close_handle(file);
        // The failure is decided after the real close, so the error code set by fails() is the
        // last one written and is what the caller finds.
        return fails(Call::close) ? FALSE : closed;
    }
    BOOL move_file(const wchar_t* from, const wchar_t* to, DWORD flags) override {
        return fails(Call::move) ? FALSE : WindowsFiles::move_file(from, to, flags);
    }

private:
    // Leaves the code for GetLastError before reporting failure, as a failing system call does.
    // The chosen call fails each time it is made, not just the first time, while the other calls
    // go through to the real ones.
    bool fails(Call call) const {
        if (call != call_) {
            return false;
        }
        SetLastError(ERROR_DISK_FULL);
        return true;
    }
    Call call_;
};

struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    FailingCall::Call call;
    ReplaceResult result;
};

class ReplaceFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReplaceFailures, LeaveTheOldBulletinAndNoTemporaryFile) {
    TempDir dir;
    dir.write("bullet.bul", "old bulletin\r\n");
    FailingCall files(GetParam().call);
    const Replacement replaced = files.replace(dir.file("bullet.bul"), std::string(1600, 'n'));
    EXPECT_EQ(replaced.result, GetParam().result);
    // The code has to be that of the call that failed. Where a temporary file already existed,
    // removing it comes after the failure and must not replace the code.
    EXPECT_EQ(replaced.error.code, ERROR_DISK_FULL);
    EXPECT_EQ(dir.read("bullet.bul"), "old bulletin\r\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"bullet.bul"});
}

// A failure to create the temporary file counts as cannot_open; from then on a failure is
// cannot_write, the rename included. The disk-full code is also one that the rename does not wait
// for. FailingCall does not replace sleep, so with a code that is waited for, the Move case would
// really wait.
INSTANTIATE_TEST_SUITE_P(WindowsFiles, ReplaceFailures,
                         ::testing::Values(FailureCase{"Create", FailingCall::Call::create, ReplaceResult::cannot_open},
                                           FailureCase{"Write", FailingCall::Call::write, ReplaceResult::cannot_write},
                                           FailureCase{"Flush", FailingCall::Call::flush, ReplaceResult::cannot_write},
                                           FailureCase{"Close", FailingCall::Call::close, ReplaceResult::cannot_write},
                                           FailureCase{"Move", FailingCall::Call::move, ReplaceResult::cannot_write}),
                         [](const ::testing::TestParamInfo<FailureCase>& c) { return std::string(c.param.name); });

// Another process holds the bulletin open: the rename over it fails until it lets go. The
// waits are counted, not slept.
// (Not MemoryFiles, which stands in for POSIX calls: these are Windows' own.)
class BusyTarget final : public WindowsFiles {
public:
    BusyTarget(DWORD error, int refusals) : error_(error), refusals_(refusals) {}

    BOOL move_file(const wchar_t* from, const wchar_t* to, DWORD flags) override {
        // Each refused rename uses up one refusal, and once they are gone the real rename runs.
        // With 1 refusal, the second try succeeds.
        if (refusals_ > 0) {
            --refusals_;
            SetLastError(error_);
            return FALSE;
        }
        return WindowsFiles::move_file(from, to, flags);
    }
    // Adding up the time lets a wait of two seconds be checked without spending it. The total is
    // read by the test once the replacement has returned.
    void sleep(DWORD milliseconds) override { slept += milliseconds; }
    DWORD slept = 0;

private:
    DWORD error_;
    int refusals_;
};

struct BusyCase {
    const char* name;
    DWORD error;
    int refusals;
    bool replaced;
    // Both bounds are inclusive, so a pair of zeros demands that there was no wait at all.
    DWORD least_wait;  // in milliseconds
    DWORD most_wait;
};

class BusyTargets : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyTargets, AreWaitedForABriefWhileAndNoLonger) {
    const BusyCase& c = GetParam();
    TempDir dir;
    dir.write("general.bul", "old bulletin\r\n");
    BusyTarget files(c.error, c.refusals);
    const Replacement replacement = files.replace(dir.file("general.bul"), std::string(1440, 'n'));
    EXPECT_EQ(replacement.result, c.replaced ? ReplaceResult::ok : ReplaceResult::cannot_write);
    EXPECT_EQ(dir.read("general.bul"), c.replaced ? std::string(1440, 'n') : "old bulletin\r\n");
    // The code is compared just for a replacement that was given up; after a success it has no
    // meaning here.
    if (!c.replaced) {
        EXPECT_EQ(replacement.error.code, static_cast<int>(c.error));
    }
    EXPECT_GE(files.slept, c.least_wait);
    EXPECT_LE(files.slept, c.most_wait);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"general.bul"});
}

// One refusal may cost at most 100 ms, so the first wait is short, while twelve must add up to at
// least 500 ms. A thousand refusals outlast the patience of about two seconds, and the error is
// then reported. The full disk refuses once: a second try would succeed, so the expected failure
// shows that no second try was made.
INSTANTIATE_TEST_SUITE_P(WindowsFiles, BusyTargets,
                         ::testing::Values(BusyCase{"SharingViolationOnce", ERROR_SHARING_VIOLATION, 1, true, 1, 100},
                                           BusyCase{"AccessDeniedForAWhile", ERROR_ACCESS_DENIED, 12, true, 500, 2000},
                                           BusyCase{"HeldForGood", ERROR_SHARING_VIOLATION, 1000, false, 2000, 2100},
                                           BusyCase{"ADiskThatIsFullIsNotWaitedFor", ERROR_DISK_FULL, 1, false, 0, 0}),
                         [](const ::testing::TestParamInfo<BusyCase>& c) { return std::string(c.param.name); });

// As the board does while a caller reads it: the bulletin open, shared for reading only.
TEST(WindowsFiles, ABulletinHeldOpenForAMomentIsReplacedOnceItIsLetGo) {
    TempDir dir;
    dir.write("time.bul", "old bulletin\r\n");
    // Without shared deletion this handle makes Windows refuse a rename over the file until it is
    // closed.
    const HANDLE held = CreateFileW(widen(dir.file("time.bul")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The 300 ms lie well inside the two seconds or so that a busy bulletin is waited for, as the
    // HeldForGood case measures it.
    std::thread reader([held] {
        Sleep(300);
        CloseHandle(held);
    });
    // The plain class is used here, so the refusals come from Windows and the waits are really
    // slept.
    WindowsFiles files;
    const Replacement replacement = files.replace(dir.file("time.bul"), std::string(1600, 'n'));
    // The thread must be joined before it goes out of scope, or its destructor ends the whole test
    // program.
    reader.join();
    EXPECT_EQ(replacement.result, ReplaceResult::ok) << reason_of(replacement.error);
    EXPECT_EQ(dir.read("time.bul"), std::string(1600, 'n'));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"time.bul"});
}

// Held past the wait, the bulletin is named as a file in use, which Windows' own error for
// the rename ("Access is denied") would hide behind the words for a file one may not write.
TEST(WindowsRun, ABulletinHeldOpenForGoodIsReportedAsInUseByAnotherProgram) {
    TempDir dir;
    dir.write("callers.log", test::small_log());
    dir.write("time.bul", "old bulletin\r\n");
    const HANDLE held = CreateFileW(widen(dir.file("time.bul")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const test::RunOutcome outcome = test::run_in(dir, {"/T"});
    CloseHandle(held);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              "tambrix: Error - Can't write output file (time.bul: " + reason_of({ERROR_SHARING_VIOLATION}) + ")\n");
    EXPECT_EQ(dir.read("time.bul"), "old bulletin\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"callers.log", "time.bul"}));
}

TEST(WindowsText, UnicodeBothWaysWhatCannotBecomesTheReplacementCharacter) {
    const std::string text = "Café Ünder ½ ▒ \xF0\x9F\x98\x80";
    EXPECT_EQ(widen(text), L"Café Ünder ½ ▒ \U0001F600");
    EXPECT_EQ(narrow(widen(text)), text);
    EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD") << "a lone surrogate";
    EXPECT_EQ(widen("\xFF"), L"\uFFFD") << "no UTF-8";
    EXPECT_EQ(widen(""), L"");
}

// The error lines quote the system's own sentence, as the POSIX build quotes strerror.
TEST(WindowsText, AReasonIsTheSystemsSentenceWithoutItsFullStopAndLineBreak) {
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
        const std::string reason = reason_of({static_cast<int>(code)});
        // This has to stop the test, since back() below is undefined on an empty string.
        ASSERT_FALSE(reason.empty()) << code;
        EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
        EXPECT_NE(reason.back(), '.') << reason;
        EXPECT_NE(reason.back(), ' ') << reason;
    }
    EXPECT_EQ(reason_of({}), "");
}

TEST(WindowsRun, AReadOnlyBulletinEndsTheRunWithTheScreensLine) {
    TempDir dir;
    dir.write("callers.log", test::small_log());
    dir.write("time.bul", "old");
    ASSERT_NE(SetFileAttributesW(widen(dir.file("time.bul")).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const test::RunOutcome outcome = test::run_in(dir, {"/T"});
    EXPECT_EQ(outcome.status, 1);
    // The message is exactly 30 characters long, so whatever follows it in the row is left out of
    // the comparison.
    EXPECT_EQ(test::row_of(outcome.screen, 24).substr(0, 30), "Error - Can't open output file");
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the line begins with the text. What follows it is left open.
    EXPECT_EQ(outcome.errors.rfind("tambrix: Error - Can't open output file", 0), 0U) << outcome.errors;
    EXPECT_EQ(dir.read("time.bul"), "old");
}

// A sysop names the board's folder as Windows writes it, drive letter and backslashes.
TEST(WindowsRun, AFolderGivenWithItsDriveIsWhereTheLogAndTheBulletinsAre) {
    TempDir dir;
    ASSERT_NE(dir.path().find(':'), std::string::npos) << "the scratch folder has a drive: " << dir.path();
    ASSERT_NE(CreateDirectoryW(widen(dir.file("bbs")).c_str(), nullptr), 0);
    dir.write("bbs/callers.log", test::small_log());
    std::string backslashed = dir.path() + "\\bbs\\";
    const test::RunOutcome outcome = test::run_in(dir, {"-C", backslashed, "/T", "--json", "t.json"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(dir.read("bbs/time.bul").size(), 1600U);
    EXPECT_TRUE(dir.exists("bbs/t.json"));
    // A folder that is not there is named as the sysop gave it.
    const test::RunOutcome missing_here = test::run_in(dir, {"-C", backslashed + "nowhere", "/T"});
    EXPECT_EQ(missing_here.status, 1);
    EXPECT_EQ(missing_here.errors.rfind("tambrix: -C " + backslashed + "nowhere: ", 0), 0U) << missing_here.errors;
    const test::RunOutcome missing_output = test::run_in(dir, {"-C", backslashed, "-o", "nomonth", "/T"});
    EXPECT_EQ(missing_output.status, 1);
    EXPECT_EQ(missing_output.errors.rfind("tambrix: -o " + dir.path(), 0), 0U) << missing_output.errors;
    EXPECT_NE(missing_output.errors.find("nomonth: "), std::string::npos) << missing_output.errors;
    for (char& c : backslashed) {
        c = c == '\\' ? '/' : c;
    }
    const test::RunOutcome missing = test::run_in(dir, {"-C", backslashed + "nowhere", "/T"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errors.rfind("tambrix: -C " + backslashed + "nowhere: ", 0), 0U) << missing.errors;
}

// No output is the callers log, whatever its name says; two outputs that are one file
// (names ignore letter case here) are a mistake of the command line.
TEST(WindowsRun, NoOutputIsTheLogAndNoTwoOutputsAreOneFile) {
    TempDir dir;
    const std::string log = test::small_log();
    dir.write("callers.log", log);
    // The name differs from callers.log in letter case alone, which on Windows means the same
    // file.
    const test::RunOutcome as_log = test::run_in(dir, {"/T", "--json", "CALLERS.LOG"});
    EXPECT_EQ(as_log.status, 1);
    EXPECT_EQ(as_log.errors, "tambrix: Error - Can't open output file (CALLERS.LOG: is the callers log)\n");
    // The time bulletin is complete although the run ends with status 1: the refusal concerns the
    // one output that is the log.
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    // The full path must lead to the same refusal as the bare name, and the log must come through
    // with its text unchanged.
    const test::RunOutcome absolute = test::run_in(dir, {"--json", dir.file("callers.log")});
    EXPECT_EQ(absolute.status, 1);
    EXPECT_EQ(dir.read("callers.log"), log);
    const test::RunOutcome pair = test::run_in(dir, {"/G", "--json", "GENERAL.BUL"});
    // Two outputs with one name end with status 2, the command line's own, and general.bul does
    // not exist afterwards, so the clash is found before anything is written.
    EXPECT_EQ(pair.status, 2);
    EXPECT_EQ(pair.errors,
              "tambrix: /G and --json would write one file ('general.bul' and 'GENERAL.BUL'); give each its own\n");
    EXPECT_FALSE(dir.exists("general.bul"));
}

// The board's folder is named by its final path from its opening, held by a handle that
// does not share deletion (Windows then refuses to move it; wine does not, so that is not
// asserted here). Names in it are one file whatever their letter case.
TEST(WindowsFiles, AHeldFolderNamesItsFilesAndKeepsTheLog) {
    TempDir dir;
    ASSERT_NE(CreateDirectoryW(widen(dir.file("bbs")).c_str(), nullptr), 0);
    dir.write("bbs/callers.log", "CALLER # 1\r\n");
    WindowsFiles files;
    const OpenedFolder opened = files.open_folder(current_folder, dir.path());
    ASSERT_NE(opened.folder, no_folder) << reason_of(opened.error);
    // The second folder is opened relative to the first one's handle, not by a path put together
    // from text.
    const OpenedFolder board = files.open_folder(opened.folder, "bbs");
    ASSERT_NE(board.folder, no_folder) << reason_of(board.error);
    // The parent is no longer needed once bbs is open: the calls below go by the handle of bbs
    // itself.
    files.close_folder(opened.folder);
    const OpenedFile log = files.open_to_read(board.folder, "callers.log");
    ASSERT_NE(log.file, no_file);
    // The identity is dereferenced several times below, so the test cannot go on without it.
    ASSERT_TRUE(log.identity.has_value());
    const LookUp again = files.look_up(board.folder, "Callers.Log");
    EXPECT_EQ(again.kind, FileKind::regular);
    EXPECT_EQ(again.identity, *log.identity);
    // A file that does not exist still gets an identity, and it is the same for both spellings.
    // Two output names can thus be recognised as one before either file is there.
    const LookUp upper = files.look_up(board.folder, "TIME.BUL");
    EXPECT_EQ(upper.kind, FileKind::missing);
    EXPECT_EQ(upper.identity, files.look_up(board.folder, "time.bul").identity);
    // The identities in this list must not be replaced. The log is in it, so its replacement
    // returns kept and leaves it untouched, while time.bul is not in it and is written as usual.
    const FileIdentity keep[] = {*log.identity};
    EXPECT_EQ(files.replace(board.folder, "callers.log", "new", keep).result, ReplaceResult::kept);
    EXPECT_EQ(files.replace(board.folder, "time.bul", "new\r\n", keep).result, ReplaceResult::ok);
    files.close_file(log.file);
    files.close_folder(board.folder);
    EXPECT_EQ(dir.read("bbs/callers.log"), "CALLER # 1\r\n");
    EXPECT_EQ(dir.read("bbs/time.bul"), "new\r\n");
}

// A shown path has one kind of separator: the one the folder's name uses, else Windows' own.
TEST(WindowsRun, NamesJoinTheirFolderWithItsOwnSeparator) {
    EXPECT_EQ(in_directory("bbs", "callers.log"), "bbs\\callers.log");
    EXPECT_EQ(in_directory("D:\\BBS", "callers.log"), "D:\\BBS\\callers.log");
    EXPECT_EQ(in_directory("D:/BBS", "time.bul"), "D:/BBS/time.bul");
    EXPECT_EQ(in_directory("D:/BBS\\node1", "time.bul"), "D:/BBS/node1/time.bul");
    EXPECT_EQ(in_directory("D:/BBS", in_directory("NODIR", "general.bul")), "D:/BBS/NODIR/general.bul");
    EXPECT_EQ(in_directory("D:\\BBS", in_directory("../NODIR", "general.bul")), "D:\\BBS\\..\\NODIR\\general.bul");
    EXPECT_EQ(in_directory("D:\\BBS\\", "time.bul"), "D:\\BBS\\time.bul");
    EXPECT_EQ(in_directory("bbs", "D:\\out\\t.json"), "D:\\out\\t.json");
}

// The board's folder typed with one kind of separator, the output folder with the other: the
// error line keeps to the kind typed first.
TEST(WindowsRun, AnErrorLineShowsItsPathWithTheSeparatorTypedFirst) {
    TempDir dir;
    ASSERT_NE(CreateDirectoryW(widen(dir.file("bbs")).c_str(), nullptr), 0);
    ASSERT_NE(CreateDirectoryW(widen(dir.file("bbs/out")).c_str(), nullptr), 0);
    dir.write("bbs/callers.log", test::small_log());
    dir.write("bbs/out/time.bul", "old");
    ASSERT_NE(SetFileAttributesW(widen(dir.file("bbs/out/time.bul")).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    std::string forward = dir.path();
    std::string backward = dir.path();
    std::replace(forward.begin(), forward.end(), '\\', '/');
    std::replace(backward.begin(), backward.end(), '/', '\\');
    struct Case {
        std::string board;
        std::string out;
        std::string shown;
    };
    for (const Case& c : {Case{forward + "/bbs", "out", forward + "/bbs/out/time.bul"},
                          Case{backward + "\\bbs", "../bbs/out", backward + "\\bbs\\..\\bbs\\out\\time.bul"},
                          Case{"bbs", "out\\", "bbs\\out\\time.bul"}}) {
        const test::RunOutcome outcome = test::run_in(dir, {"-C", c.board, "-o", c.out, "/T"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors.rfind("tambrix: Error - Can't open output file (" + c.shown + ": ", 0), 0U)
            << outcome.errors;
    }
}

// The help's examples are a Windows sysop's: a task whose error lines outlive a missing board
// folder, folders with drive letters, and the manual beside the program.
TEST(WindowsRun, HelpShowsAScheduledTaskAndWindowsPathsOnly) {
    const std::string help = help_text();
    for (const char* windows : {"schtasks /Create", "/RP *", "tambrix-task.cmd", "%LOCALAPPDATA%\\tambrix\\tambrix.err",
                                "tambrix-task.xml", "-q -C D:\\BBS -o month", "README.txt and tambrix.txt"}) {
        EXPECT_NE(help.find(windows), std::string::npos) << windows;
    }
    for (const char* posix : {"cron", "/srv/", "/usr/", "/var/", "tambrix(1)", "2>>"}) {
        EXPECT_EQ(help.find(posix), std::string::npos) << posix;
    }
    // Every line fits a console of 80 columns, which would wrap one of 80 to an empty line.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
    }
}

// The real program: what a scheduled task and a pipe get.
TEST(Binary, TheSampleRunWritesEveryBulletinAndThePlainScreenWithBareLineFeeds) {
    TempDir dir;
    dir.write("callers.log", test::small_log());
    const test::ProcessOutcome outcome = test::run_binary(dir, {"/G", "/T", "/B", "/D", "/P", "Café", "Ünder", "BBS"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
    for (const char* name : {"time.bul", "bullet.bul", "door.bul"}) {
        EXPECT_EQ(dir.read(name).size(), 1600U) << name;
    }
    // The header words arrive as Unicode and reach the page in code page 437.
    EXPECT_NE(dir.read("door.bul").find("Caf\x82 \x9Ander BBS"), std::string::npos);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 25);
    EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
}

// Several scheduled tasks, or a task and a sysop, at work in one board's folder at once.
TEST(Binary, FourRunsAtOnceInOneFolderAllReplaceTheirBulletins) {
    TempDir dir;
    dir.write("callers.log", test::small_log());
    // From the second round on, the bulletins already exist, so the four runs rename over files
    // that the others are replacing too. A refusal that is not waited out would show as a status
    // other than 0.
    for (int round = 0; round < 6; ++round) {
        for (const test::ProcessOutcome& run : test::run_binaries_at_once(dir, {"-q", "/G", "/T"}, 4)) {
            EXPECT_EQ(run.status, 0) << "round " << round << ": " << run.err;
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    // Nothing but the log and the two bulletins may remain, so the runs have cleared away their
    // own temporary files.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"callers.log", "general.bul", "time.bul"}));
}

// Standard output or error that is the log, or a file an output replaces, as cmd's `>>`
// gives it: refused before anything is written to it, the log as it was, no bulletin made.
TEST(Binary, AStandardHandleThatIsTheLogIsRefusedBeforeAnyWrite) {
    using Kind = test::StandardHandle::Kind;
    struct Case {
        std::vector<std::string> arguments;
        test::StandardHandle out;
        test::StandardHandle err;
        std::string said;  // on standard error, where it is the test's own
    };
    const std::string refused =
        "tambrix: Error - Can't write standard output (it is callers.log, the callers log); nothing was written\n";
    const test::StandardHandle log{Kind::append, "callers.log"};
    const std::vector<Case> cases = {
        {{"--json", "-", "/T"}, log, {}, refused},
        {{"--html", "-", "/T"}, log, {}, refused},
        {{"/T"}, log, {}, refused},
        {{"-q", "/T"}, {}, log, ""},
        {{"/G", "/T"},
         {Kind::append, "general.bul"},
         {},
         "tambrix: Error - Can't write standard output (it is general.bul, which /G replaces); nothing was "
         "written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back() + (c.out.name.empty() ? ", standard error" : ""));
        TempDir dir;
        const std::string log_bytes = test::small_log();
        dir.write("callers.log", log_bytes);
        const test::ProcessOutcome outcome = test::run_binary_with(dir, c.arguments, c.out, c.err);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.said);
        EXPECT_EQ(dir.read("callers.log"), log_bytes);
        EXPECT_FALSE(dir.exists("time.bul"));
        EXPECT_EQ(dir.exists("general.bul") ? dir.read("general.bul") : "", "");
    }
}

// Started with no standard output at all, the program refuses an output asked of it, as
// on POSIX with a closed one; the screen alone goes nowhere, as it goes to /dev/null there.
// Two outputs through standard output are a usage error before the banner.
TEST(Binary, AnOutputToAMissingStandardOutputFailsAndSaysSo) {
    using Kind = test::StandardHandle::Kind;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said;
        bool written;  // time.bul
    };
    const std::string closed = "tambrix: Error - Can't open output file (-: standard output is closed)\n";
    const std::vector<Case> cases = {
        {{"-q", "--json", "-", "/T"}, 1, closed, true},
        {{"--html", "-", "/T"}, 1, closed, true},
        {{"/T"}, 0, "", true},
        {{"-q", "--json", "-", "--html", "-", "/T"},
         2,
         "tambrix: '--json -' and '--html -' cannot both have standard output; try 'tambrix --help'\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        TempDir dir;
        dir.write("callers.log", test::small_log());
        const test::ProcessOutcome outcome = test::run_binary_with(dir, c.arguments, {Kind::none, {}}, {});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.said);
        EXPECT_EQ(dir.exists("time.bul"), c.written);
    }
}

TEST(Binary, TheExitStatusesAreThoseOfTheLinuxBuild) {
    TempDir dir;
    // This run has to come before the log is written, since the missing log is what it tests.
    EXPECT_EQ(test::run_binary(dir, {"/G"}).status, 1) << "no log";
    dir.write("callers.log", test::small_log());
    // The log is in place by now, so the 2 comes from the unknown switch and not from a missing
    // file.
    EXPECT_EQ(test::run_binary(dir, {"/X"}).status, 2) << "no report switch";
    EXPECT_EQ(test::run_binary(dir, {}).status, 0) << "the usage screen";
}

}  // namespace
}  // namespace tambrix
