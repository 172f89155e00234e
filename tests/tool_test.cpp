// The options as a sysop's scripts use them, run in-process: --help and --version, usage
// mistakes, -C, -q and the warnings for what the switches ignore.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "driver/options.h"
#include "harness.h"
#include "system/paths.h"

namespace tambrix::test {
namespace {

std::string trimmed_row(const TextScreen& screen, int y) {
    std::string row = row_of(screen, y);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// What a run shows and writes, to hold two runs to each other byte for byte.
struct Result {
    int status;
    std::string screen;
    std::vector<std::string> shown;
    std::vector<std::string> files;
    std::string general, time, bullet, door;
};

Result result_of(const RunOutcome& outcome, const TempDir& dir) {
    return {outcome.status,          RecordingDisplay::screen_text(outcome.screen),
            outcome.shown,           dir.entries(),
            dir.read("general.bul"), dir.read("time.bul"),
            dir.read("bullet.bul"),  dir.read("door.bul")};
}

void expect_same(const Result& a, const Result& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.screen, b.screen);
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(a.general, b.general);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.bullet, b.bullet);
    EXPECT_EQ(a.door, b.door);
}

struct AtOnce {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string errors;
};

void PrintTo(const AtOnce& c, std::ostream* out) {
    *out << c.name;
}

class AnsweredAtOnce : public ::testing::TestWithParam<AtOnce> {};

// No banner, no pause, no log: these answer in a home directory without one.
TEST_P(AnsweredAtOnce, WithoutBannerPauseOrLog) {
    const AtOnce& c = GetParam();
    TempDir dir;
    const RunOutcome outcome = run_in(dir, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.errors, c.errors);
    EXPECT_EQ(outcome.pauses, 0);
    EXPECT_TRUE(outcome.shown.empty());
    EXPECT_EQ(trimmed_row(outcome.screen, 4), "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// The last line names the line search the run would use.
const std::string version = std::string("tambrix 1.02\nKZ Callers Statistics Displayer\nline search: ") +
                            line_search_name(tested_line_search()) + "\n";
const std::string nothing_to_do =
    "tambrix: nothing to do: -q without a report switch (/G, /T, /B, /D), --json or --html; try 'tambrix --help'\n";

INSTANTIATE_TEST_SUITE_P(
    Tool, AnsweredAtOnce,
    ::testing::Values(
        AtOnce{"Help", {"--help"}, 0, std::string(help_text()), ""},
        AtOnce{"HelpShortAmongSwitchesAndQuiet", {"/G", "-q", "-h", "/T"}, 0, std::string(help_text()), ""},
        AtOnce{"Version", {"--version"}, 0, version, ""},
        AtOnce{"VersionShortQuiet", {"-q", "-V", "/G"}, 0, version, ""},
        AtOnce{"VersionOfAForcedLineSearch",
               {"--line-search=portable", "-V"},
               0,
               "tambrix 1.02\nKZ Callers Statistics Displayer\nline search: portable\n",
               ""},
        AtOnce{
            "UnknownLongOption", {"/G", "--quite"}, 2, "", "tambrix: unknown option '--quite'; try 'tambrix --help'\n"},
        AtOnce{"MissingOperand", {"/G", "-C"}, 2, "", "tambrix: option '-C' needs an argument; try 'tambrix --help'\n"},
        // With -q no usage screen can be seen: a line that asks for no report is refused,
        // whatever else it holds, before any log is looked for.
        AtOnce{"QuietAlone", {"-q"}, 2, "", nothing_to_do},
        AtOnce{"QuietWithADirectory", {"-q", "-C", "/srv/bbs"}, 2, "", nothing_to_do},
        AtOnce{"QuietWithHeaderWords", {"--quiet", "/P", "Board"}, 2, "", nothing_to_do},
        // The words it took for no switch are named, as without -q.
        AtOnce{"QuietWithIgnoredArguments",
               {"/X", "-q", "G", "/\x1b"},
               2,
               "",
               "tambrix: nothing to do: -q without a report switch (/G, /T, /B, /D), --json or --html (ignored: "
               "'/X', 'G', '/?'); try 'tambrix --help'\n"}),
    [](const ::testing::TestParamInfo<AtOnce>& case_info) { return case_info.param.name; });

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Tool, HelpAndManualPageNameTheSameSwitchesOptionsFilesAndStatuses) {
    const std::string help(help_text());
    const std::string manual = file_text(TAMBRIX_SOURCE_DIR "/man/tambrix.1");
    ASSERT_FALSE(manual.empty());
    // The manual page spells a minus as \- and a '/' as it is.
    for (const std::string option : {"-C", "--directory", "-q", "--quiet", "--json", "--html", "-h", "--help", "-V",
                                     "--version", "--since", "--until", "-o", "--output-dir", "--ansi", "--sauce"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
        std::string roff = option;
        for (std::size_t at = roff.find('-'); at != std::string::npos; at = roff.find('-', at + 2)) {
            roff.insert(at, "\\");
        }
        EXPECT_NE(manual.find("\\fB" + roff), std::string::npos) << roff;
    }
    for (const std::string word : {"/G", "/T", "/B", "/D", "/P", "callers.log", "general.bul", "time.bul", "bullet.bul",
                                   "door.bul", "1,440", "1,600", "tambrix(1)"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    for (const std::string status : {"0 ", "1 ", "2 "}) {
        EXPECT_NE(help.find(status), std::string::npos);
        EXPECT_NE(manual.find(".B " + status.substr(0, 1) + "\n"), std::string::npos) << status;
    }
    // Every line fits a terminal of 80 columns.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79U) << line;
    }
}

TEST(Tool, VersionIsTheOneTheBannerShows) {
    TempDir dir;
    const RunOutcome banner = run_in(dir, {});
    const std::size_t title = version.find('\n') + 1;
    EXPECT_EQ(cells(banner.screen, 21, 3, 31), version.substr(title, version.find('\n', title) - title));
    EXPECT_EQ(cells(banner.screen, 31, 4, 12), "Version " + version.substr(8, 4));
}

TEST(Tool, DirectoryRunsAsIfStartedThere) {
    TempDir here;
    TempDir board;
    ASSERT_EQ(::mkdir(here.file("bbs").c_str(), 0755), 0);
    here.write("bbs/callers.log", small_log());
    board.write("callers.log", small_log());
    const std::vector<std::string> switches{"/G", "/T", "/B", "/D", "/P", "Board"};
    std::vector<std::string> with_directory{"-C", "bbs"};
    with_directory.insert(with_directory.end(), switches.begin(), switches.end());
    const RunOutcome there = run_in(here, with_directory);
    EXPECT_EQ(here.entries(), std::vector<std::string>{"bbs"});
    EXPECT_EQ(there.errors, "");
    const RunOutcome started_there = run_in(board, switches);
    EXPECT_EQ(there.status, 0);
    EXPECT_EQ(here.read("bbs/door.bul"), board.read("door.bul"));
    EXPECT_EQ(here.read("bbs/general.bul"), board.read("general.bul"));
    EXPECT_EQ(RecordingDisplay::screen_text(there.screen), RecordingDisplay::screen_text(started_there.screen));
    EXPECT_EQ(there.shown, started_there.shown);

    // The operand attached, as every GNU tool takes it; after "--" the switches alone.
    TempDir attached;
    ASSERT_EQ(::mkdir(attached.file("bbs").c_str(), 0755), 0);
    attached.write("bbs/callers.log", small_log());
    std::vector<std::string> attached_line{"-Cbbs", "--"};
    attached_line.insert(attached_line.end(), switches.begin(), switches.end());
    const RunOutcome attached_run = run_in(attached, attached_line);
    EXPECT_EQ(attached_run.status, 0);
    EXPECT_EQ(attached_run.errors, "");
    EXPECT_EQ(attached.entries(), std::vector<std::string>{"bbs"});
    EXPECT_EQ(attached.read("bbs/general.bul"), board.read("general.bul"));

    // An absolute directory and the long spellings take no part of where the run starts.
    TempDir elsewhere;
    const RunOutcome absolute = run_in(elsewhere, {"--directory", board.path(), "--directory=.", "/T"});
    EXPECT_EQ(absolute.status, 0);
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{});
}

TEST(Tool, NamesJoinTheirFolderWithASlash) {
    EXPECT_EQ(in_directory("bbs", "callers.log"), "bbs/callers.log");
    EXPECT_EQ(in_directory(".", "../t.json"), "./../t.json");
    EXPECT_EQ(in_directory("D:\\BBS", "time.bul"), "D:\\BBS/time.bul");
}

// A folder of -C or -o that cannot be opened is named as the folder, not as a file in it
// (a typo in a crontab is no vanished log), before the title is drawn; a line that asks for
// no report still shows the usage screen first, as it always has.
TEST(Tool, AFolderThatCannotBeOpenedIsNamedAsTheFolder) {
    struct Case {
        std::vector<std::string> arguments;
        std::string errors;
    };
    const Case cases[] = {
        {{"-C", "missing", "/G"}, "tambrix: -C missing: No such file or directory\n"},
        {{"-C", "plain", "--json", "t.json"}, "tambrix: -C plain: Not a directory\n"},
        {{"-C", "", "/G"}, "tambrix: -C '': no such directory\n"},
        {{"-C", "bbs", "-C", "nope", "/T"}, "tambrix: -C bbs/nope: No such file or directory\n"},
        {{"-C", "bbs", "-o", "nomonth", "/T"}, "tambrix: -o bbs/nomonth: No such file or directory\n"},
        {{"-o", "plain", "/T"}, "tambrix: -o plain: Not a directory\n"},
        {{"-o", "", "--html", "s.html"}, "tambrix: -o '': no such directory\n"},
        // The folder of -C first: -o is taken from it.
        {{"-C", "missing", "-o", "nomonth", "/T"}, "tambrix: -C missing: No such file or directory\n"},
    };
    TempDir dir;
    dir.write("plain", "not a directory");
    dir.write("callers.log", small_log());
    ASSERT_EQ(::mkdir(dir.file("bbs").c_str(), 0755), 0);
    dir.write("bbs/callers.log", small_log());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        const RunOutcome outcome = run_in(dir, c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors, c.errors);
        EXPECT_EQ(trimmed_row(outcome.screen, 2), "") << "the title was drawn";
    }
    const RunOutcome usage = run_in(dir, {"-C", "missing"});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.errors, "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bbs", "callers.log", "plain"}));
}

// Standard error names the file as the user would from where they started the program, and
// the system's reason; the screen keeps the message alone.
TEST(Tool, ErrorLinesSayWhichFileAndWhy) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        std::string reason;
    };
    const std::string open_log = "Error - Can't open CALLERS.LOG";
    const std::string open_output = "Error - Can't open output file";
    const Case cases[] = {
        {{"-C", "empty", "/G"}, open_log, "empty/callers.log: No such file or directory"},
        {{"-C", "bbs/", "/T"}, open_output, "bbs/time.bul: Is a directory"},
        {{"-C", "bbs", "--json", "missing/t.json"}, open_output, "bbs/missing/t.json: No such file or directory"},
        {{"-C", "bbs", "--json", "callers.log/t.json"}, open_output, "bbs/callers.log/t.json: Not a directory"},
        {{"-C", "cut", "/T"},
         "Error - CALLERS.LOG ends inside a record",
         "cut/callers.log: its last record has no connection line"},
        {{"-C", "bbs", "--json", ""}, open_output, "'': No such file or directory"},
        {{"-C", "bbs", "--json", "sub/"}, open_output, "bbs/sub/: Is a directory"},
        {{"-C", "bbs", "--json", "missing/"}, open_output, "bbs/missing/: No such file or directory"},
    };
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("bbs").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("bbs/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("bbs/time.bul").c_str(), 0755), 0);
    dir.write("bbs/callers.log", small_log());
    ASSERT_EQ(::mkdir(dir.file("cut").c_str(), 0755), 0);
    dir.write("cut/callers.log", small_log() + "CALLER # 3  CAROL\r\n");
    for (const Case& c : cases) {
        const RunOutcome outcome = run_in(dir, c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.reason;
        EXPECT_EQ(trimmed_row(outcome.screen, 24), c.message) << c.reason;
        EXPECT_EQ(outcome.errors, "tambrix: " + c.message + " (" + c.reason + ")\n");
    }
}

// Two outputs that are one file could not both be written: refused as a mistake on the
// command line, before the title, the pause or any file is touched.
TEST(Tool, TwoOutputsThatAreOneFileAreAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--json", "general.bul", "/G"}, "/G and --json would write one file ('general.bul' and 'general.bul')"},
        {{"-C", "bbs", "/T", "--json=./time.bul"},
         "/T and --json would write one file ('bbs/time.bul' and 'bbs/./time.bul')"},
        {{"--json", "link.json", "/D", "/G"}, "/G and --json would write one file ('general.bul' and 'link.json')"},
        {{"/T", "/G"}, "/T and /G would write one file ('time.bul' and 'general.bul')"},
        {{"--json", "bbs/general.bul", "/B"},
         "/B and --json would write one file ('bullet.bul' and 'bbs/general.bul')"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("callers.log", small_log());
        dir.write("general.bul", "last night's\r\n");
        ASSERT_EQ(::symlink("general.bul", dir.file("link.json").c_str()), 0);
        ASSERT_EQ(::symlink("general.bul", dir.file("time.bul").c_str()), 0);
        ASSERT_EQ(::symlink(".", dir.file("bbs").c_str()), 0);
        ASSERT_EQ(::symlink("general.bul", dir.file("bullet.bul").c_str()), 0);
        const std::vector<std::string> before = dir.entries();
        const RunOutcome outcome = run_in(dir, c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.error;
        EXPECT_EQ(outcome.errors, "tambrix: " + c.error + "; give each its own\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.pauses, 0);
        EXPECT_TRUE(outcome.shown.empty());
        EXPECT_EQ(dir.entries(), before);
        EXPECT_EQ(dir.read("general.bul"), "last night's\r\n");
    }
}

// Files whose look-up before the run fails: only the replacements themselves can tell then
// that two outputs are one file.
// (Not MemoryFiles: the look-up of the seam itself is what lies, above any POSIX call.)
class BlindLookUps final : public PlatformFiles {
public:
    LookUp look_up(FolderId /*folder*/, const std::string& /*name*/) override {
        return {.kind = FileKind::missing, .identity = {}, .failed = true, .error = {EIO}};
    }
};

TEST(Tool, AnOutputThatIsOneTheRunMadeIsRefusedAtItsTurn) {
    TempDir dir;
    dir.write("callers.log", small_log());
    BlindLookUps files;
    const RunOutcome outcome = run_in(dir, {"/T", "/G", "--json", "general.bul"}, files);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(trimmed_row(outcome.screen, 24), "Error - Can't open output file");
    EXPECT_EQ(outcome.errors,
              "tambrix: Error - Can't open output file (general.bul: is general.bul, written by this run)\n");
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
    EXPECT_EQ(dir.read("callers.log"), small_log());
}

// The steps of -C are taken one after the other, each from the folder the one before it
// reached: together they may be longer than any path the system takes at once.
TEST(Tool, DirectoriesDeeperThanTheLongestPathAreTakenStepByStep) {
    TempDir dir;
    const std::string step(200, 'n');
    std::vector<std::string> arguments;
    int at = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    std::vector<int> folders{at};
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(::mkdirat(at, step.c_str(), 0755), 0);
        at = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(at, 0);
        folders.push_back(at);
        arguments.insert(arguments.end(), {"-C", step});
    }
    const std::string log = small_log();
    const int file = ::openat(at, "callers.log", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    ::close(file);
    arguments.emplace_back("/T");
    const RunOutcome outcome = run_in(dir, arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    struct stat made {};
    EXPECT_EQ(::fstatat(at, "time.bul", &made, 0), 0);
    EXPECT_EQ(made.st_size, 1600);
    // Taken apart from the bottom: no path to the deepest folder is short enough to name it.
    ::unlinkat(at, "time.bul", 0);
    ::unlinkat(at, "callers.log", 0);
    for (std::size_t i = folders.size() - 1; i > 0; --i) {
        ::close(folders[i]);
        EXPECT_EQ(::unlinkat(folders[i - 1], step.c_str(), AT_REMOVEDIR), 0);
    }
    ::close(folders[0]);
}

// A board writes its files under DOS names, in upper case; the folder is a case-keeping one.
TEST(Tool, ABoardsOwnUpperCaseFilesAreReadAndReplacedUnderTheirNames) {
    TempDir here;
    ASSERT_EQ(::mkdir(here.file("dir").c_str(), 0755), 0);
    here.write("dir/CALLERS.LOG", small_log());
    here.write("dir/GENERAL.BUL", "the board's old bulletin\r\n");
    const RunOutcome run = run_in(here, {"-q", "-C", "dir", "/G", "/T"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(here.read("dir/CALLERS.LOG"), small_log());
    EXPECT_EQ(here.read("dir/GENERAL.BUL").size(), 1440U);
    EXPECT_EQ(here.read("dir/time.bul").size(), 1600U);

    // The very bulletins a lower-case folder gets.
    TempDir lower;
    lower.write("callers.log", small_log());
    ASSERT_EQ(run_in(lower, {"-q", "/G", "/T"}).status, 0);
    EXPECT_EQ(here.read("dir/GENERAL.BUL"), lower.read("general.bul"));
    EXPECT_EQ(here.read("dir/time.bul"), lower.read("time.bul"));
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(here.file("dir"))) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"CALLERS.LOG", "GENERAL.BUL", "time.bul"}));
}

// Which name each file is taken under, and what two names that differ in case alone give.
TEST(Tool, ANameInAnotherLetterCaseIsUsedWhenItIsTheOnlyOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name and bytes, before
        std::vector<std::string> arguments;
        int status;
        std::string errors;
        std::vector<std::pair<std::string, std::size_t>> sizes;  // name and byte count, after
    };
    const std::string old = "old\r\n";
    const std::string cut = small_log() + "CALLER # 3  CAROL\r\n";
    const Case cases[] = {
        {"MixedCaseLog", {{"Callers.Log", small_log()}}, {"/T"}, 0, "", {{"time.bul", 1600}}},
        // The name as this program writes it wins: the other is some other file.
        {"ExactNameBesideOthers",
         {{"callers.log", small_log()}, {"CALLERS.LOG", cut}, {"Callers.log", cut}},
         {"/T"},
         0,
         "tambrix: bbs/callers.log is read, not CALLERS.LOG or Callers.log beside it\n",
         {{"time.bul", 1600}, {"CALLERS.LOG", cut.size()}}},
        {"TwoLogsInOtherCases",
         {{"CALLERS.LOG", small_log()}, {"Callers.Log", small_log()}},
         {"/T"},
         1,
         "tambrix: Error - Can't open CALLERS.LOG (bbs/callers.log: the folder has it as CALLERS.LOG and "
         "Callers.Log)\n",
         {}},
        {"MessagesNameTheLogAsFound",
         {{"CALLERS.LOG", cut}},
         {"/T"},
         1,
         "tambrix: Error - CALLERS.LOG ends inside a record (bbs/CALLERS.LOG: its last record has no connection "
         "line)\n",
         {}},
        {"ExactBulletinBesideAnother",
         {{"callers.log", small_log()}, {"general.bul", old}, {"GENERAL.BUL", old}},
         {"/G"},
         0,
         "tambrix: bbs/general.bul is written, not GENERAL.BUL beside it\n",
         {{"general.bul", 1440}, {"GENERAL.BUL", old.size()}}},
        // The bulletins before it are written, as for any bulletin that cannot be.
        {"TwoBulletinsInOtherCases",
         {{"callers.log", small_log()}, {"GENERAL.BUL", old}, {"General.Bul", old}, {"General.bul", old}},
         {"/G", "/T"},
         1,
         "tambrix: Error - Can't open output file (bbs/general.bul: the folder has it as GENERAL.BUL, General.Bul "
         "and General.bul)\n",
         {{"time.bul", 1600}, {"GENERAL.BUL", old.size()}, {"General.Bul", old.size()}}},
        {"EveryBulletin",
         {{"callers.log", small_log()}, {"TIME.BUL", old}, {"Bullet.Bul", old}, {"DOOR.bul", old}},
         {"/T", "/B", "/D"},
         0,
         "",
         {{"TIME.BUL", 1600}, {"Bullet.Bul", 1600}, {"DOOR.bul", 1600}}},
        // The rules for what an output may be hold for the name found.
        {"TheNameFoundIsHeldToTheOutputRules",
         {{"callers.log", small_log()}, {"GENERAL.BUL", old}},
         {"--json", "GENERAL.BUL", "/G"},
         2,
         "tambrix: /G and --json would write one file ('bbs/GENERAL.BUL' and 'bbs/GENERAL.BUL'); give each its "
         "own\n",
         {{"GENERAL.BUL", old.size()}}},
        // Only what the board shares with this program: the tallies are this program's own.
        {"TheTalliesAreNoBulletin",
         {{"callers.log", small_log()}, {"T.JSON", old}},
         {"--json", "t.json"},
         0,
         "",
         {{"T.JSON", old.size()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("bbs").c_str(), 0755), 0);
        for (const auto& [name, bytes] : c.files) {
            dir.write("bbs/" + name, bytes);
        }
        std::vector<std::string> arguments{"-q", "-C", "bbs"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunOutcome run = run_in(dir, arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors, c.errors);
        for (const auto& [name, size] : c.sizes) {
            EXPECT_EQ(dir.read("bbs/" + name).size(), size) << name;
        }
        for (const char* made : {"general.bul", "time.bul", "bullet.bul", "door.bul"}) {
            const bool expected =
                std::any_of(c.sizes.begin(), c.sizes.end(), [&](const auto& file) { return file.first == made; });
            EXPECT_EQ(dir.exists("bbs/" + std::string(made)), expected) << made << " made beside the board's own";
        }
    }
}

// The note on another spelling goes to standard error alone: the tallies on standard output
// and the page are those of the log read, as if the other were not there.
TEST(Tool, AnotherSpellingBesideTheLogChangesNoTally) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome alone = run_in(dir, {"--json", "-", "--html", "alone.html", "/G"});
    ASSERT_EQ(alone.status, 0) << alone.errors;
    dir.write("CALLERS.LOG", small_log() + small_log());
    const RunOutcome beside = run_in(dir, {"--json", "-", "--html", "beside.html", "/G"});
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(beside.errors, "tambrix: callers.log is read, not CALLERS.LOG beside it\n");
    EXPECT_EQ(beside.out, alone.out);
    EXPECT_EQ(dir.read("beside.html"), dir.read("alone.html"));
}

// What the system refuses under the name found is said of that name.
TEST(Tool, AFolderUnderTheBoardsNameIsNamedAsFound) {
    TempDir dir;
    dir.write("callers.log", small_log());
    ASSERT_EQ(::mkdir(dir.file("GENERAL.BUL").c_str(), 0755), 0);
    const RunOutcome run = run_in(dir, {"-q", "/G"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "tambrix: Error - Can't open output file (GENERAL.BUL: Is a directory)\n");
    EXPECT_FALSE(dir.exists("general.bul"));
}

TEST(Tool, AnOutputFolderKeepsTheNamesItHas) {
    TempDir dir;
    dir.write("callers.log", small_log());
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    dir.write("out/GENERAL.BUL", "old\r\n");
    const RunOutcome run = run_in(dir, {"-q", "-o", "out", "/G", "/T"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(dir.read("out/GENERAL.BUL").size(), 1440U);
    EXPECT_EQ(dir.read("out/time.bul").size(), 1600U);
    EXPECT_FALSE(dir.exists("out/general.bul"));
}

TEST(Tool, OptionsAloneLeaveTheSwitchesNoArgument) {
    TempDir dir;
    const RunOutcome usage = run_in(dir, {"-C", "missing"});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.pauses, 1);
    EXPECT_EQ(trimmed_row(usage.screen, 14), "Usage : TAMBRIX <options>     where options are");
}

// A switch or the tallies are something to do with -q: the run goes on to the log.
TEST(Tool, QuietWithAReportOrTheTalliesLooksForTheLog) {
    TempDir dir;
    for (const std::vector<std::string>& line :
         std::vector<std::vector<std::string>>{{"-q", "/d"}, {"-q", "--json", "t.json"}, {"--json=-"}}) {
        const RunOutcome run = run_in(dir, line);
        EXPECT_EQ(run.status, 1) << line.back();
        EXPECT_TRUE(run.errors.starts_with("tambrix: Error - Can't open CALLERS.LOG")) << run.errors;
    }
}

// -q changes what is shown, nothing else: the same bulletins, statuses and error lines.
TEST(Tool, QuietShowsNothingAndChangesNothingElse) {
    // A line without a report switch is a usage error with -q (QuietWithNothingToDoIsAUsageError).
    const std::vector<std::vector<std::string>> lines{{"/G", "/T", "/B", "/D", "/P", "Board"}, {"/T", "/G"}};
    for (const auto& switches : lines) {
        for (const std::string& log : {small_log(), small_log() + "CALLER # 3  CAROL\r\n", std::string()}) {
            TempDir loud_dir;
            TempDir quiet_dir;
            if (!log.empty()) {
                loud_dir.write("callers.log", log);
                quiet_dir.write("callers.log", log);
            }
            std::vector<std::string> quiet_line{"-q"};
            quiet_line.insert(quiet_line.end(), switches.begin(), switches.end());
            const RunOutcome loud = run_in(loud_dir, switches);
            const RunOutcome quiet = run_in(quiet_dir, quiet_line);
            ASSERT_FALSE(loud.shown.empty());
            EXPECT_TRUE(quiet.shown.empty());
            EXPECT_EQ(quiet.out, "");
            EXPECT_EQ(quiet.errors, loud.errors);
            EXPECT_EQ(quiet.pauses, 1);
            expect_same(result_of(quiet, quiet_dir), result_of(loud, loud_dir));
        }
    }
}

TEST(Tool, ArgumentsTheSwitchesIgnoreAreNamedOnStandardError) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome =
        run_in(dir, {"", "/G", "-", "-c", "/g", "-cdir", "G", "/X", "/P", "-q", "Board", "/\x1b[2J\x07",
                     std::string("/\x9b") + "31m", std::string("/\xc2\x9b") + "0m"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors,
              "tambrix: '-q' is taken as a header word; put options before /P\n"
              "tambrix: ignoring argument ''\n"
              "tambrix: ignoring argument '-'\n"
              "tambrix: ignoring argument '-c'\n"
              "tambrix: ignoring argument '-cdir'\n"
              "tambrix: ignoring argument 'G'\n"
              "tambrix: ignoring argument '/X'\n"
              "tambrix: ignoring argument '/?[2J?'\n"
              "tambrix: ignoring argument '/?31m'\n"
              "tambrix: ignoring argument '/?0m'\n");
    // The header words are words all the same.
    EXPECT_EQ(cells(outcome.screen, 36, 3, 9), "-q Board ");

    // Named before the log is opened: a run without one still tells of them.
    TempDir empty;
    const RunOutcome no_log = run_in(empty, {"/G", "/X"});
    EXPECT_EQ(no_log.status, 1);
    EXPECT_EQ(no_log.errors,
              "tambrix: ignoring argument '/X'\n"
              "tambrix: Error - Can't open CALLERS.LOG (callers.log: No such file or directory)\n");
}

// The real binary, where only a process shows it: output that cannot be written, a terminal.
TEST(Binary, HelpAndVersionNeedNoLogAndDoNotPause) {
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const Finished help = run_child(dir.path(), Launch({"--help"}));
    const Finished version_run = run_child(dir.path(), Launch({"-V"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, help_text());
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(version_run.status, 0);
    EXPECT_EQ(version_run.out, version);
    const Finished mistake = run_child(dir.path(), Launch({"/G", "--jsn", "t.json"}));
    EXPECT_EQ(mistake.status, 2);
    EXPECT_EQ(mistake.out, "");
    EXPECT_EQ(mistake.err, "tambrix: unknown option '--jsn'; try 'tambrix --help'\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// Output lost to a full device stops nothing: the bulletins are written, then the run fails.
TEST(Binary, OutputThatCannotBeWrittenFailsTheRunOnceTheBulletinsAreWritten) {
    struct Case {
        const char* redirect;
        std::vector<std::string> arguments;
        int status;
        std::string errors;
    };
    const std::string lost = "tambrix: write error on standard output: No space left on device\n";
    const Case cases[] = {
        {">/dev/full", {"/G", "/T"}, 1, lost},
        {">/dev/full", {"--json", "-", "/G", "/T"}, 1, lost},
        {">/dev/full", {"--help"}, 1, lost},
        {">/dev/full", {"-q", "/G", "/T"}, 0, ""},
        // A run that failed already keeps its own status.
        {">/dev/full",
         {"/P", "Board"},
         2,
         "tambrix: Bad command line parameters... Type TAMBRIX [return] for info screen.\n" + lost},
        {"2>/dev/full", {"/G", "/T", "/X"}, 1, ""},
        {"2>/dev/full", {"/G", "/T"}, 0, ""},
    };
    // Each run pauses a second: all of them at once.
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Child>> children;
    for (const Case& c : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        dirs.back()->write("callers.log", small_log());
        const std::vector<std::string> command =
            command_line({"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect}, c.arguments);
        children.push_back(std::make_unique<Child>(dirs.back()->path(), Launch::program(command)));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.redirect) + " " + c.arguments.front());
        const Finished run = children[i]->finish();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.errors);
        if (c.status != 2 && c.arguments.front() != "--help") {
            EXPECT_EQ(dirs[i]->read("general.bul").size(), 1440U);
            EXPECT_EQ(dirs[i]->read("time.bul").size(), 1600U);
        }
    }
}

// Standard output shared with a program that made it non-blocking, and full when the screen
// comes: the program waits until the reader makes room, late as that is, and loses nothing.
TEST(Binary, ANonBlockingOutputDrainedLateGetsTheWholeScreen) {
    TempDir dir;
    TempDir reference;
    dir.write("callers.log", small_log());
    reference.write("callers.log", small_log());
    const std::vector<std::string> arguments{"/G", "/T", "/B", "/D"};
    const Finished expected = run_child(reference.path(), Launch(arguments));
    ASSERT_EQ(expected.status, 0);
    Child child(dir.path(), Launch(arguments).with_output_full_and_non_blocking());
    ASSERT_TRUE(child.started());
    std::vector<long> waits{SYS_ppoll};
#ifdef SYS_poll
    waits.push_back(SYS_poll);
#endif
    bool waited = false;
    while (!waited && !child.ended()) {
        waited = waiting_in(child.pid(), {waits.front(), waits.back()});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waited) << "the run ended with its output full";
    const Finished late = child.finish();
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.err, "");
    EXPECT_EQ(late.out, expected.out);
    EXPECT_EQ(std::count(late.out.begin(), late.out.end(), '\n'), 25);
    EXPECT_EQ(dir.read("door.bul"), reference.read("door.bul"));
}

// What a program on a pseudo-terminal writes to it, until it has closed it.
struct OnTerminal {
    Finished run;
    std::string terminal;
};

// `interrupt`: SIGINT once the program sleeps in its banner's pause.
OnTerminal run_on_terminal(const TempDir& dir, std::vector<std::string> arguments, bool interrupt = false) {
    OnTerminal result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return result;
    }
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    arguments = command_line({}, arguments);
    Child child(dir.path(), Launch::function([slave, arguments] {
                    ::dup2(slave, STDOUT_FILENO);
                    ::setenv("TERM", "xterm", 1);
                    std::vector<std::string> copies = arguments;
                    std::vector<char*> argv;
                    argv.reserve(copies.size() + 1);
                    for (auto& argument : copies) {
                        argv.push_back(argument.data());
                    }
                    argv.push_back(nullptr);
                    ::execv(argv[0], argv.data());
                    ::_exit(127);
                }));
    ::close(slave);
    bool interrupted = false;
    for (;;) {
        // Nothing before the pause sleeps: the child until its exec, the program until then.
        if (interrupt && !interrupted && child.sleeping()) {
            ::kill(child.pid(), SIGINT);
            interrupted = true;
        }
        pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 20) == 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got <= 0) {
            break;  // every end of the terminal is closed: the program has ended
        }
        result.terminal.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(master);
    result.run = child.finish();
    return result;
}

TEST(Binary, QuietOnATerminalWritesNotOneByte) {
    TempDir loud_dir;
    TempDir quiet_dir;
    loud_dir.write("callers.log", small_log());
    quiet_dir.write("callers.log", small_log());
    const OnTerminal loud = run_on_terminal(loud_dir, {"/G", "/T"});
    ASSERT_EQ(loud.run.status, 0);
    // The same run without -q is drawn live there.
    EXPECT_NE(loud.terminal.find("\x1b[?25l"), std::string::npos);
    const OnTerminal quiet = run_on_terminal(quiet_dir, {"-q", "/G", "/T"});
    EXPECT_EQ(quiet.run.status, 0);
    EXPECT_EQ(quiet.terminal, "");
    EXPECT_EQ(quiet_dir.read("general.bul"), loud_dir.read("general.bul"));
    EXPECT_EQ(quiet_dir.read("time.bul"), loud_dir.read("time.bul"));

    // Not even the terminal's restoring on an interrupt, since nothing was taken from it.
    TempDir interrupted_dir;
    interrupted_dir.write("callers.log", small_log());
    const OnTerminal interrupted = run_on_terminal(interrupted_dir, {"-q", "/G"}, true);
    EXPECT_EQ(interrupted.run.signal, SIGINT);
    EXPECT_EQ(interrupted.terminal, "");
}

}  // namespace
}  // namespace tambrix::test
