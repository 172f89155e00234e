// The whole run as the sysop meets it: banner, usage, early ends, sections and exit statuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "screen/display.h"
#include "system/error.h"

namespace tambrix::test {
namespace {

// Drives complete runs in a temporary folder and checks what each leaves behind: the final screen,
// the text on standard error, the exit status and the files. A typical test writes callers.log,
// calls run_in with a command line and inspects the returned RunOutcome, whose shown list also
// keeps the screens seen along the way. Runs that stop early share one table of cases. The last
// tests start the real program through run_binary and hold its output against an in-process run
// over the same folder.
const std::string status_time = "Scanning for time statistics...       ";
const std::string status_general = "Scanning for general statistics...       ";
const std::string status_bulletin = "Scanning for bulletin statistics...       ";
// The trailing blanks are part of what is compared. This message is four characters shorter than
// the bulletin one before it, so without them the old dots would be left standing in row 23.
const std::string status_door = "Scanning for door statistics...       ";

std::string trimmed_row(const TextScreen& screen, int y) {
    std::string row = row_of(screen, y);
    // A blank row gives npos, and npos + 1 wraps to 0, so the whole row is erased and the result
    // is empty.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

TEST(Run, WithoutArgumentsShowsTheUsageScreenScrolledUpOneRow) {
    TempDir dir;
    const RunOutcome outcome = run_in(dir, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.pauses, 1);
    // The banner box moved from rows 3-12 to 2-11, the usage from 15-25 to 14-24.
    EXPECT_EQ(static_cast<unsigned char>(row_of(outcome.screen, 2)[16]), 0xD6);
    // Index 16 is column 17, since the row string counts from 0. The cast keeps 0xD3 from
    // comparing as a negative number where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(row_of(outcome.screen, 11)[16]), 0xD3);
    EXPECT_EQ(trimmed_row(outcome.screen, 14), "Usage : TAMBRIX <options>     where options are");
    EXPECT_EQ(trimmed_row(outcome.screen, 19), "     /P - Add customize header line");
    EXPECT_EQ(trimmed_row(outcome.screen, 22), "Example: TAMBRIX /g /b /d /t /p The Glimmerdowns BBS");
    EXPECT_EQ(trimmed_row(outcome.screen, 24), "with a header of 'The Glimmerdowns BBS'.");
    // The row that scrolling by one opened at the bottom must stay empty.
    EXPECT_EQ(trimmed_row(outcome.screen, 25), "");
    EXPECT_TRUE(outcome.screen.cursor_hidden());
    // Asking for the usage needs no log and must not create a file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(Run, BannerIsVisibleDuringThePause) {
    TempDir dir;
    const RunOutcome outcome = run_in(dir, {"/G"});
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_FALSE(outcome.shown.empty());
    EXPECT_NE(outcome.shown.front().find("KZ Callers Statistics Displayer"), std::string::npos);
}

// One run that stops before writing a bulletin: what goes in (arguments and log), then what must
// come out. The last two members have defaults, so a case without warnings or a reason can leave
// them off.
struct EarlyEnd {
    const char* name;
    std::vector<std::string> arguments;
    // Kept apart from the log text so that a missing log is not mistaken for an empty one.
    bool with_log;
    std::string log;
    // 1 when the log cannot be used, 2 when the command line holds no section switch.
    int status;
    // Screen row of the message: 24 for errors about the log, 23 for bad parameters.
    int row;
    std::string message;
    // Lines on standard error before the message's.
    std::string warnings{};
    // What standard error adds to the message: the file and why.
    std::string reason{};
};

class EarlyEnds : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEnds, EndWithTheirMessageAndWriteNothing) {
    const EarlyEnd& end = GetParam();
    TempDir dir;
    if (end.with_log) {
        dir.write("callers.log", end.log);
    }
    const RunOutcome outcome = run_in(dir, end.arguments);
    EXPECT_EQ(outcome.status, end.status);
    EXPECT_EQ(trimmed_row(outcome.screen, end.row), end.message);
    // Standard error must match whole. For NoSwitchAtAll that is four lines about ignored
    // arguments, then "tambrix: " with the same message as on the screen; for NoLog it is one line
    // ending in the file and reason in brackets.
    EXPECT_EQ(outcome.errors, end.warnings + "tambrix: " + end.message + end.reason + "\n");
    // The log itself is the one entry allowed, so even an empty bulletin left behind fails the
    // case.
    const std::vector<std::string> expected_files =
        end.with_log ? std::vector<std::string>{"callers.log"} : std::vector<std::string>{};
    EXPECT_EQ(dir.entries(), expected_files);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits. The cases also fix the switch syntax: '/GB' is refused whole, not read as /G and /B,
// while the words after /P are header text and bring no warning.
INSTANTIATE_TEST_SUITE_P(
    Run, EarlyEnds,
    ::testing::Values(EarlyEnd{"NoLog",
                               {"/G", "/T"},
                               false,
                               "",
                               1,
                               24,
                               "Error - Can't open CALLERS.LOG",
                               "",
                               " (callers.log: " + no_such_file_reason() + ")"},
                      // The log is opened before the command line is looked at.
                      EarlyEnd{"NoLogNoSwitch",
                               {"/P", "Board"},
                               false,
                               "",
                               1,
                               24,
                               "Error - Can't open CALLERS.LOG",
                               "",
                               " (callers.log: " + no_such_file_reason() + ")"},
                      EarlyEnd{"OnlyHeaderWords",
                               {"/P", "Board", "news"},
                               true,
                               small_log(),
                               2,
                               23,
                               "Bad command line parameters... Type TAMBRIX [return] for info screen."},
                      EarlyEnd{"NoSwitchAtAll",
                               {"/X", "G", "-G", "/GB"},
                               true,
                               small_log(),
                               2,
                               23,
                               "Bad command line parameters... Type TAMBRIX [return] for info screen.",
                               "tambrix: ignoring argument '/X'\ntambrix: ignoring argument 'G'\n"
                               "tambrix: ignoring argument '-G'\ntambrix: ignoring argument '/GB'\n"},
                      EarlyEnd{"LastLineIsARecordHeader",
                               {"/G", "/T"},
                               true,
                               small_log() + "CALLER # 3  CAROL\r\n",
                               1,
                               24,
                               "Error - CALLERS.LOG ends inside a record",
                               "",
                               " (callers.log: its last record has no connection line)"}),
    [](const ::testing::TestParamInfo<EarlyEnd>& case_info) { return case_info.param.name; });

TEST(Run, BadParametersLeaveTheBannerAbove) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"/P", "Board"});
    EXPECT_EQ(cells(outcome.screen, 21, 4, 31), "KZ Callers Statistics Displayer");
}

TEST(Run, EndingInsideARecordKeepsTheTimeStatusMessage) {
    TempDir dir;
    dir.write("callers.log", small_log() + "CALLER # 3  CAROL\n");
    const RunOutcome outcome = run_in(dir, {"/T"});
    // The error goes to row 24, so the status message of the scan that met the broken record is
    // still readable in row 23.
    EXPECT_EQ(row_of(outcome.screen, 23).substr(0, status_time.size()), status_time);
}

TEST(Run, LogThatIsADirectoryCannotBeOpened) {
    TempDir dir;
    // On Linux a folder can be opened for reading and fails only at the first read, so this pins
    // that the sysop still sees the "open" message and not the "read" one.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("callers.log")));
    const RunOutcome outcome = run_in(dir, {"/G"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(trimmed_row(outcome.screen, 24), "Error - Can't open CALLERS.LOG");
}

TEST(Run, EverySectionWritesItsBulletinAndTheLastPageStays) {
    TempDir dir;
    dir.write("callers.log", small_log());
    // Switches work in lower case too, and /P takes the words up to the next switch: here "The
    // Glimmerdowns BBS" ends at /g.
    const RunOutcome outcome = run_in(dir, {"/d", "/b", "/P", "The", "Glimmerdowns", "BBS", "/g", "/t"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    // A file row is 78 cells plus CR LF, 80 bytes: 18 rows make 1440 and 20 rows make 1600.
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    EXPECT_EQ(dir.read("bullet.bul").size(), 1600U);
    EXPECT_EQ(dir.read("door.bul").size(), 1600U);
    // The door page is drawn last, and the header starts at column 40 - 20 / 2.
    EXPECT_EQ(cells(outcome.screen, 29, 4, 23), "Frequency of door usage");
    EXPECT_EQ(cells(outcome.screen, 30, 3, 20), "The Glimmerdowns BBS");
}

TEST(Run, SectionsRunInTheirFixedOrderWithTheirStatusMessages) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"/D", "/G", "/B", "/T"});
    std::vector<std::string> messages;
    for (const std::string& screen : outcome.shown) {
        // A shown screen is text with 80 cells and one separator per row, so row 23 begins after
        // 22 rows of 81 characters, at 1782.
        const std::string row23 = screen.substr(22 * 81, 80);
        for (const std::string* message : {&status_time, &status_general, &status_bulletin, &status_door}) {
            if (row23.starts_with(*message)) {
                messages.push_back(*message);
            }
        }
    }
    // Equality of the whole list also demands that no message is shown twice. The switches were
    // given as D, G, B, T, so the order comes from the program and not from the command line.
    EXPECT_EQ(messages, (std::vector<std::string>{status_time, status_general, status_bulletin, status_door}));
}

TEST(Run, SwitchOrderDoesNotChangeTheBulletins) {
    // Two folders, so the second run cannot overwrite the files it is compared with.
    TempDir first;
    TempDir second;
    first.write("callers.log", small_log());
    second.write("callers.log", small_log());
    ASSERT_EQ(run_in(first, {"/T", "/G"}).status, 0);
    ASSERT_EQ(run_in(second, {"/G", "/T"}).status, 0);
    EXPECT_EQ(first.read("time.bul"), second.read("time.bul"));
    EXPECT_EQ(first.read("general.bul"), second.read("general.bul"));
    // Sections that were not asked for must leave no file.
    EXPECT_FALSE(first.exists("bullet.bul"));
    EXPECT_FALSE(first.exists("door.bul"));
}

TEST(Run, WithoutTimeSwitchTheScanStillCountsForTheGeneralPage) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"/G"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(dir.exists("time.bul"));
    // The 38 cells between the sides of the box start at offset 21 of a line, after 20 blanks and
    // the left side. The 2 callers are there although /T was not given.
    const std::string general = dir.read("general.bul");
    // Row 12 of the screen (the callers row with node 2 present) is line 10 of the file.
    EXPECT_EQ(general.substr(10 * 80 + 21, 38), "     2 Callers logged onto the board  ");
}

TEST(Run, ABulletinThatCannotBeCreatedEndsTheRunAndKeepsEarlierOnes) {
    TempDir dir;
    dir.write("callers.log", small_log());
    // A folder under the bulletin's name makes creating the file fail without touching
    // permissions.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("general.bul")));
    const RunOutcome outcome = run_in(dir, {"/T", "/G", "/B"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(trimmed_row(outcome.screen, 24), "Error - Can't open output file");
    EXPECT_EQ(outcome.errors, "tambrix: Error - Can't open output file (general.bul: " + is_a_folder_reason() + ")\n");
    // Time runs before general and bulletin after it, so the first file is complete and the third
    // was never begun.
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    EXPECT_FALSE(dir.exists("bullet.bul"));
    // The general page stays on the screen above the message.
    EXPECT_EQ(cells(outcome.screen, 32, 4, 18), "General Statistics");
}

TEST(Run, AReadErrorEndsTheRunWithItsOwnMessage) {
    TempDir dir;
    dir.write("callers.log", small_log());
    // Stands in for the file access so that the log opens but reading it fails, which must give a
    // different message from a log that cannot be opened.
    UnreadableFiles files;
    const RunOutcome outcome = run_in(dir, {"/G"}, files);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(trimmed_row(outcome.screen, 24), "Error - Can't read CALLERS.LOG");
    EXPECT_EQ(outcome.errors,
              "tambrix: Error - Can't read CALLERS.LOG (callers.log: " + reason_of(read_fault()) + ")\n");
    // No general.bul either: the failure comes before the page is written.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"callers.log"});
}

// The real binary: what cron and a pipe get.
TEST(Binary, WithoutATerminalPrintsOnlyTheFinalScreenAsText) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const ProcessOutcome process = run_binary(dir, {"/G", "/T", "/B", "/D"});
    EXPECT_EQ(process.status, 0);
    EXPECT_EQ(process.err, "");
    // No escape character may reach a pipe or a mail from cron.
    EXPECT_EQ(process.out.find('\x1b'), std::string::npos);
    // Runs in the same folder on the same log, so it only rewrites the bulletins. The screen holds
    // single bytes such as 0xD6, hence the conversion to UTF-8 before comparing.
    const RunOutcome in_process = run_in(dir, {"/G", "/T", "/B", "/D"});
    EXPECT_EQ(process.out, screen_to_utf8_text(in_process.screen));
    EXPECT_NE(process.out.find("Frequency of door usage"), std::string::npos);
}

TEST(Binary, ExitStatusesAndErrorLine) {
    TempDir dir;
    const ProcessOutcome usage = run_binary(dir, {});
    EXPECT_EQ(usage.status, 0);
    // The newline right after "are" shows that trailing blanks of a screen row are not printed.
    EXPECT_NE(usage.out.find("Usage : TAMBRIX <options>     where options are\n"), std::string::npos);

    const ProcessOutcome no_log = run_binary(dir, {"/G"});
    EXPECT_EQ(no_log.status, 1);
    EXPECT_EQ(no_log.err, "tambrix: Error - Can't open CALLERS.LOG (callers.log: " + no_such_file_reason() + ")\n");

    // Written only now, because the run before needs the log to be missing and the next must get
    // past opening it to reach the command line check.
    dir.write("callers.log", small_log());
    const ProcessOutcome bad = run_binary(dir, {"/P", "Board"});
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace tambrix::test
