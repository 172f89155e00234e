// The options read before anything is shown: which arguments they take, which they leave
// to the switches, and what a mistake among them gives.
#include "driver/options.h"
#include "log/line_ends.h"
#include "system/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tambrix {
namespace {

using Action = Invocation::Action;

// One row of the table: a command line and the Invocation expected from it. Rows fill the fields
// by position, and directory and json share a type, as do switches and warnings, so two swapped
// columns still compile and only show up as a failed comparison.
struct OptionCase {
    // Also the last part of the test's name, through the lambda that ends the instantiation.
    // GoogleTest takes only letters, digits and underscores there, and no name twice in one suite.
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    bool quiet;
    // The -C operands joined into one path. No value means that no -C was read, which differs from
    // an empty string: -C "" followed by -C bbs is expected to give "", not nullopt and not "bbs".
    std::optional<std::string> directory;
    // The last --json operand as it was typed. For "-" the row must also expect quiet to be true,
    // with or without a -q on the line.
    std::optional<std::string> json;
    std::vector<std::string> switches;  // what the switches are left
    std::vector<std::string> warnings;  // or, for a usage error, its one line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it a failure would print the parameter as raw bytes instead of the case's
// name.
void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionLines : public ::testing::TestWithParam<OptionCase> {};

// Reads one row's arguments and compares the result field by field. Quiet, directory, json and
// switches are checked for usage errors as well, so a row with a mistake must still say what the
// rest of the line gives: "--jsn x --foo" reports --jsn, yet x is expected among the switches,
// because reading goes on past the first mistake.
TEST_P(OptionLines, TakeOperands) {
    const OptionCase& c = GetParam();
    // The views point into the strings of the test parameter and own nothing. The switches in the
    // result are views too, so those strings have to outlive the invocation; a temporary vector of
    // strings here would leave them dangling.
    const std::vector<std::string_view> views(c.arguments.begin(), c.arguments.end());
    const Invocation invocation = read_invocation(views);
    EXPECT_EQ(invocation.action, c.action);
    EXPECT_EQ(invocation.quiet, c.quiet);
    EXPECT_EQ(invocation.directory, c.directory);
    EXPECT_EQ(invocation.json, c.json);
    // Copied into strings because a vector of string_view has no comparison with a vector of
    // string.
    EXPECT_EQ(std::vector<std::string>(invocation.switches.begin(), invocation.switches.end()), c.switches);
    // The last column has two meanings. For a usage error it holds the one expected error line,
    // and the ASSERT leaves the test before front() could be called on an empty vector. For run,
    // help and version it is the full list of warnings, in the order of the arguments that caused
    // them.
    if (c.action == Action::usage_error) {
        ASSERT_EQ(c.warnings.size(), 1U);
        EXPECT_EQ(invocation.error, c.warnings.front());
    } else {
        EXPECT_EQ(invocation.warnings, c.warnings);
    }
}

// Follows the quoted argument in a warning: for -q among the header words the whole line is "'-q'
// is taken as a header word; put options before /P".
const std::string header_warning = " is taken as a header word; put options before /P";
const std::string try_help = "; try 'tambrix --help'";
// Stands for "no value" in the optional columns of both tables, whether they hold a string or a
// WindowDate.
const auto none = std::nullopt;

// Three rules are spread over these rows. Help beats a mistake, and a mistake beats --version.
// Header words run from /P to the next argument that begins with '/', so in "/P Board /G -q" the
// -q is an option again. A "--" outside the header words is dropped and ends the options, while a
// later one is kept as an argument. Paths are joined with a '/' only where one is lacking: /srv,
// bbs/ and node1 give /srv/bbs/node1.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionLines,
    ::testing::Values(
        OptionCase{"SwitchesAlone",
                   {"/G", "/P", "My", "Board"},
                   Action::run,
                   false,
                   none,
                   none,
                   {"/G", "/P", "My", "Board"},
                   {}},
        OptionCase{"QuietShortBeforeASwitch", {"-q", "/G"}, Action::run, true, none, none, {"/G"}, {}},
        OptionCase{"QuietLongAfterASwitch", {"/G", "--quiet"}, Action::run, true, none, none, {"/G"}, {}},
        OptionCase{"DirectoryShort", {"-C", "/srv/bbs", "/T"}, Action::run, false, "/srv/bbs", none, {"/T"}, {}},
        OptionCase{"DirectoryLongSeparate", {"--directory", "bbs"}, Action::run, false, "bbs", none, {}, {}},
        OptionCase{"DirectoryLongJoined", {"--directory=bbs", "/G"}, Action::run, false, "bbs", none, {"/G"}, {}},
        OptionCase{"DirectoryShortAttached", {"-Cboard", "/G"}, Action::run, false, "board", none, {"/G"}, {}},
        OptionCase{"DirectoryAttachedAndSeparateCompose",
                   {"-C/srv", "-C", "bbs", "-C./node1"},
                   Action::run,
                   false,
                   "/srv/bbs/./node1",
                   none,
                   {},
                   {}},
        OptionCase{"DirectoryJoinedMayHoldAnEqualsSign", {"--directory=a=b"}, Action::run, false, "a=b", none, {}, {}},
        // The operand is the next argument as it stands: /P here is a directory, and Board
        // is no header word.
        OptionCase{"OperandThatLooksLikeASwitch",
                   {"-C", "/P", "Board", "/G"},
                   Action::run,
                   false,
                   "/P",
                   none,
                   {"Board", "/G"},
                   {}},
        OptionCase{"OperandThatLooksLikeAnOption", {"--json", "--help"}, Action::run, false, none, "--help", {}, {}},
        OptionCase{"DirectoriesCompose",
                   {"-C", "/srv", "-C", "bbs/", "-C", "node1"},
                   Action::run,
                   false,
                   "/srv/bbs/node1",
                   none,
                   {},
                   {}},
        OptionCase{"AnAbsoluteDirectoryStartsAfresh",
                   {"-C", "srv", "--directory=/bbs"},
                   Action::run,
                   false,
                   "/bbs",
                   none,
                   {},
                   {}},
        OptionCase{"AnEmptyDirectoryLeadsNowhere", {"-C", "", "-C", "bbs"}, Action::run, false, "", none, {}, {}},
        OptionCase{
            "JsonSeparate", {"--json", "tallies.json", "/G"}, Action::run, false, none, "tallies.json", {"/G"}, {}},
        OptionCase{"JsonJoined", {"--json=out/t.json"}, Action::run, false, none, "out/t.json", {}, {}},
        OptionCase{"JsonToStandardOutputIsQuiet", {"--json", "-"}, Action::run, true, none, "-", {}, {}},
        OptionCase{"JsonJoinedToStandardOutput", {"--json=-", "/D"}, Action::run, true, none, "-", {"/D"}, {}},
        OptionCase{"TheLastJsonCounts", {"--json", "a", "--json", "b"}, Action::run, false, none, "b", {}, {}},
        // Inside the header words everything is a word; one that spells an option says so.
        OptionCase{"OptionsAmongHeaderWords",
                   {"/P", "Board", "-C", "x", "--json=t", "-q", "--bogus", "/G"},
                   Action::run,
                   false,
                   none,
                   none,
                   {"/P", "Board", "-C", "x", "--json=t", "-q", "--bogus", "/G"},
                   {"'-C'" + header_warning, "'--json=t'" + header_warning, "'-q'" + header_warning}},
        OptionCase{"LowerCaseHeaderSwitch",
                   {"/p", "--help"},
                   Action::run,
                   false,
                   none,
                   none,
                   {"/p", "--help"},
                   {"'--help'" + header_warning}},
        OptionCase{"OptionsAfterTheHeaderWords",
                   {"/P", "Board", "/G", "-q", "-C", "bbs"},
                   Action::run,
                   true,
                   "bbs",
                   none,
                   {"/P", "Board", "/G"},
                   {}},
        // Neither an option nor a long option: each goes to the switches, which ignore it.
        OptionCase{"NearMissesGoToTheSwitches",
                   {"", "-", "-c", "-cdir", "-Q", "-qq", "G", "/X", "-help", "-O", "-since"},
                   Action::run,
                   false,
                   none,
                   none,
                   {"", "-", "-c", "-cdir", "-Q", "-qq", "G", "/X", "-help", "-O", "-since"},
                   {}},
        // What follows "--" is the switches' as it stands, options and mistakes alike.
        OptionCase{"DoubleDashEndsTheOptions",
                   {"-q", "--", "-C", "x", "--bogus", "--", "/G", "--help"},
                   Action::run,
                   true,
                   none,
                   none,
                   {"-C", "x", "--bogus", "--", "/G", "--help"},
                   {}},
        OptionCase{"DoubleDashAmongHeaderWordsIsAWord",
                   {"/P", "Night", "--", "Owl", "/G", "--", "-q"},
                   Action::run,
                   false,
                   none,
                   none,
                   {"/P", "Night", "--", "Owl", "/G", "-q"},
                   {}},
        OptionCase{"AnAttachedDirectoryAmongHeaderWordsIsAWord",
                   {"/P", "-Cboard", "/T"},
                   Action::run,
                   false,
                   none,
                   none,
                   {"/P", "-Cboard", "/T"},
                   {"'-Cboard'" + header_warning}},
        OptionCase{"HelpWinsOverEverything",
                   {"-q", "/G", "--version", "--bogus", "-h"},
                   Action::help,
                   true,
                   none,
                   none,
                   {"/G"},
                   {}},
        OptionCase{"HelpLong", {"--help"}, Action::help, false, none, none, {}, {}},
        OptionCase{"VersionShort", {"-V", "-q"}, Action::version, true, none, none, {}, {}},
        OptionCase{"VersionLong", {"/G", "--version"}, Action::version, false, none, none, {"/G"}, {}},
        OptionCase{"UnknownLongOption",
                   {"/G", "--quite"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {"/G"},
                   {"unknown option '--quite'" + try_help}},
        OptionCase{"LongOptionsAreCaseSensitive",
                   {"--Help"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {},
                   {"unknown option '--Help'" + try_help}},
        OptionCase{"NoOperandAfterAnOptionWithout",
                   {"--quiet=yes"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {},
                   {"unknown option '--quiet=yes'" + try_help}},
        OptionCase{"TheFirstMistakeIsNamed",
                   {"--jsn", "x", "--foo"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {"x"},
                   {"unknown option '--jsn'" + try_help}},
        OptionCase{"ControlBytesShowAsQuestionMarks",
                   {"--a\x1b[2J\x7f"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {},
                   {"unknown option '--a?[2J?'" + try_help}},
        OptionCase{"VersionDoesNotHideAMistake",
                   {"--version", "--bogus"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {},
                   {"unknown option '--bogus'" + try_help}},
        OptionCase{"DirectoryWithoutOperand",
                   {"/G", "-C"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {"/G"},
                   {"option '-C' needs an argument" + try_help}},
        OptionCase{"LongDirectoryWithoutOperand",
                   {"--directory"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {},
                   {"option '--directory' needs an argument" + try_help}},
        OptionCase{"QuietWithoutAReportSwitch",
                   {"-q", "/X", "/P", "Board"},
                   Action::usage_error,
                   true,
                   none,
                   none,
                   {"/X", "/P", "Board"},
                   {"nothing to do: -q without a report switch (/G, /T, /B, /D), --json or --html (ignored: '/X')" +
                    try_help}},
        OptionCase{"QuietWithTheTallies", {"-q", "--json=t"}, Action::run, true, none, "t", {}, {}},
        OptionCase{"JsonWithoutOperand",
                   {"/G", "--json"},
                   Action::usage_error,
                   false,
                   none,
                   none,
                   {"/G"},
                   {"option '--json' needs an argument" + try_help}}),
    [](const ::testing::TestParamInfo<OptionCase>& case_info) { return case_info.param.name; });

// The steps the run takes one after the other, as make -C does; nothing after an empty one.
TEST(Options, DirectoriesAreKeptAsTheStepsThatLeadThere) {
    // Pairs a command line with the separate -C steps, where OptionCase checks the single joined
    // path.
    struct Case {
        std::vector<std::string> arguments;
        // Each operand as typed, neither joined nor tidied: "bbs/" keeps its slash, and "/abs"
        // leaves the earlier steps in the list although it makes them irrelevant to the joined
        // path. An empty operand is itself kept as the last step, so a, "" and b give {"a", ""}.
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {{"/G"}, {}},
        {{"-Csrv", "--directory", "bbs/", "--directory=/abs", "-C", "../up"}, {"srv", "bbs/", "/abs", "../up"}},
        {{"-C", "a", "-C", "", "-C", "b"}, {"a", ""}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> views(c.arguments.begin(), c.arguments.end());
        // The first argument labels a failure, so a row needs at least one argument; front() on an
        // empty vector is undefined.
        EXPECT_EQ(read_invocation(views).directories, c.steps) << c.arguments.front();
    }
}

// -o and --output-dir, and the window's bounds: each form of each, and every mistake named
// with the option and the text.
struct WindowCase {
    // Becomes part of the test's name, under the same limits as in OptionCase.
    const char* name;
    std::vector<std::string> arguments;
    // A later -o replaces an earlier one instead of being joined to it as -C is: "-o a -ob" gives
    // "b", not "a/b".
    std::optional<std::string> output_dir;
    // The expected lower bound, already turned into year, month and day, so that both spellings of
    // a date can be compared: 2000-02-29 and 02-29-00 are the same WindowDate. Rows with an error
    // leave both bounds at none, and they are not compared there.
    std::optional<WindowDate> since;
    std::optional<WindowDate> until;
    std::vector<std::string> switches;
    std::string error;  // empty for a run
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowOptions : public ::testing::TestWithParam<WindowCase> {};

// Covers the options with an output folder or a date. The expected action is derived from the
// error column, so this table can describe only runs and usage errors; a row for help or version
// belongs in OptionCase.
TEST_P(WindowOptions, AreReadBeforeTheTitle) {
    const WindowCase& c = GetParam();
    const std::vector<std::string_view> views(c.arguments.begin(), c.arguments.end());
    const Invocation invocation = read_invocation(views);
    EXPECT_EQ(invocation.action, c.error.empty() ? Action::run : Action::usage_error);
    EXPECT_EQ(invocation.error, c.error);
    EXPECT_EQ(invocation.output_dir, c.output_dir);
    // The bounds are compared only for a run. In a row such as SinceAfterUntil both dates can be
    // read on their own and only their order is wrong, so what the window holds after the error is
    // left open.
    if (c.error.empty()) {
        EXPECT_EQ(invocation.window.since, c.since);
        EXPECT_EQ(invocation.window.until, c.until);
        // One bound is enough for given() to be true; it is false only when neither --since nor
        // --until was read.
        EXPECT_EQ(invocation.window.given(), c.since || c.until);
    }
    // Outside the condition, so the switches left over are checked after a usage error too: "/G
    // -o" fails for want of an operand and still leaves /G.
    EXPECT_EQ(std::vector<std::string>(invocation.switches.begin(), invocation.switches.end()), c.switches);
}

// The end of the message for a date that is refused, after the option and the text as typed. It is
// built from try_help while the program starts, and namespace-scope objects of one source file are
// initialized in the order they are defined, so it has to stay below try_help.
const std::string date_forms = " is no date from 1980 to 2079 as YYYY-MM-DD or MM-DD-YY" + try_help;

// Two-digit years from 80 to 99 belong to the 1900s and those from 00 to 79 to the 2000s, so
// 01-01-80 is the first day allowed and 12-31-79, in 2079, the last. Days are checked against the
// calendar: February 29 exists in 2000 but not in 2026. The digits are of fixed width, which is
// why 2026-1-05 is refused. Equal bounds are a valid window of one day. When the bounds are out of
// order, the message quotes both as typed, not in a common form.
INSTANTIATE_TEST_SUITE_P(
    Options, WindowOptions,
    ::testing::Values(
        WindowCase{"OutputDirShort", {"-o", "month", "/G"}, "month", none, none, {"/G"}, ""},
        WindowCase{"OutputDirAttached", {"-omonth", "/G"}, "month", none, none, {"/G"}, ""},
        WindowCase{"OutputDirLong", {"--output-dir", "a/b"}, "a/b", none, none, {}, ""},
        WindowCase{"OutputDirLongJoined", {"--output-dir=/srv/m"}, "/srv/m", none, none, {}, ""},
        WindowCase{"OutputDirLastCounts", {"-o", "a", "-ob"}, "b", none, none, {}, ""},
        WindowCase{"OutputDirWithoutOperand",
                   {"/G", "-o"},
                   none,
                   none,
                   none,
                   {"/G"},
                   "option '-o' needs an argument" + try_help},
        // Inside the header words it is a word, as every option is.
        WindowCase{"OutputDirAmongHeaderWords", {"/P", "-omonth"}, none, none, none, {"/P", "-omonth"}, ""},
        WindowCase{"SinceIso", {"--since", "2026-11-01", "/T"}, none, WindowDate{2026, 11, 1}, none, {"/T"}, ""},
        WindowCase{"UntilJoined", {"--until=2026-11-30"}, none, none, WindowDate{2026, 11, 30}, {}, ""},
        WindowCase{"LogFormNineties", {"--since", "12-31-99"}, none, WindowDate{1999, 12, 31}, none, {}, ""},
        WindowCase{"LogFormTwoThousands", {"--until", "01-01-00"}, none, none, WindowDate{2000, 1, 1}, {}, ""},
        WindowCase{"LogFormLastYears",
                   {"--since=01-01-80", "--until=12-31-79"},
                   none,
                   WindowDate{1980, 1, 1},
                   WindowDate{2079, 12, 31},
                   {},
                   ""},
        WindowCase{"OneDay",
                   {"--since", "2000-02-29", "--until", "02-29-00"},
                   none,
                   WindowDate{2000, 2, 29},
                   WindowDate{2000, 2, 29},
                   {},
                   ""},
        WindowCase{"NoLeapDay",
                   {"--since", "2026-02-29"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since': '2026-02-29'" + date_forms},
        WindowCase{"NoThirtieth",
                   {"--until", "2026-02-30"},
                   none,
                   none,
                   none,
                   {},
                   "option '--until': '2026-02-30'" + date_forms},
        WindowCase{"NoCenturyLeapDay",
                   {"--until", "1900-02-29"},
                   none,
                   none,
                   none,
                   {},
                   "option '--until': '1900-02-29'" + date_forms},
        WindowCase{"BeforeTheFirstYear",
                   {"--since=1979-12-31"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since': '1979-12-31'" + date_forms},
        WindowCase{"AfterTheLastYear",
                   {"--until", "2080-01-01"},
                   none,
                   none,
                   none,
                   {},
                   "option '--until': '2080-01-01'" + date_forms},
        WindowCase{"MonthThirteen",
                   {"--since", "13-01-99"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since': '13-01-99'" + date_forms},
        WindowCase{
            "DayZero", {"--since", "2026-11-00"}, none, none, none, {}, "option '--since': '2026-11-00'" + date_forms},
        WindowCase{"OneDigitMonth",
                   {"--since", "2026-1-05"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since': '2026-1-05'" + date_forms},
        WindowCase{"SlashesAreNotTheGrammar",
                   {"--since", "11/01/26"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since': '11/01/26'" + date_forms},
        WindowCase{"SignedDigits",
                   {"--since", "2026-+1-01"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since': '2026-+1-01'" + date_forms},
        WindowCase{"Empty", {"--until="}, none, none, none, {}, "option '--until': ''" + date_forms},
        WindowCase{
            "WithoutOperand", {"--since"}, none, none, none, {}, "option '--since' needs an argument" + try_help},
        WindowCase{"SinceAfterUntil",
                   {"--since", "2026-12-01", "--until", "11-30-26"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since' '2026-12-01' is after '--until' '11-30-26'" + try_help},
        // The century of a two-digit year decides the order: 00 is after 99.
        WindowCase{"CenturyOrder",
                   {"--since", "01-01-00", "--until", "12-31-99"},
                   none,
                   none,
                   none,
                   {},
                   "option '--since' '01-01-00' is after '--until' '12-31-99'" + try_help}),
    [](const ::testing::TestParamInfo<WindowCase>& case_info) { return case_info.param.name; });

// The join works on the text alone. A '/' is added only if the directory does not end in one, an
// absolute name drops the directory, and nothing is simplified: "./" with "../t.json" stays
// "./../t.json".
TEST(Options, NamesAreTakenFromTheDirectoryAsAChdirWould) {
    EXPECT_EQ(in_directory("srv/bbs", "callers.log"), "srv/bbs/callers.log");
    EXPECT_EQ(in_directory("bbs/", "callers.log"), "bbs/callers.log");
    EXPECT_EQ(in_directory("/", "time.bul"), "/time.bul");
    EXPECT_EQ(in_directory("bbs", "/tmp/t.json"), "/tmp/t.json");
    EXPECT_EQ(in_directory("./", "../t.json"), "./../t.json");
}

// A message names a file from where the program was started: through -C, then -o. (Each
// folder here has a '/' already, which Windows joins with too.)
TEST(Options, AFileIsShownThroughTheFoldersThatLeadToIt) {
    // Two folders, either of which may be missing, and a file name that is resolved through them
    // from the inside out.
    struct Case {
        // The folder given by -C. It goes in front only while what lies inside it is relative:
        // with "srv/bbs" outside, "./month" becomes "srv/bbs/./month", but "/srv/out" stands
        // alone.
        std::optional<std::string> outer;
        // The folder given by -o, which is itself relative to outer. Its presence also changes an
        // empty name: with outer alone the result stays empty, with inner it is the folder's path
        // and a closing slash.
        std::optional<std::string> inner;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {none, none, "callers.log", "callers.log"},
        {"srv/bbs", none, "callers.log", "srv/bbs/callers.log"},
        {"srv/bbs", "./month", "time.bul", "srv/bbs/./month/time.bul"},
        {none, "./month", "time.bul", "./month/time.bul"},
        {"srv/bbs", "/srv/out", "t.json", "/srv/out/t.json"},
        {"srv/bbs", "./month", "/tmp/t.json", "/tmp/t.json"},
        // An empty name is quoted by the message as it is; in -o it is the folder's own.
        {"srv/bbs", none, "", ""},
        {"srv/bbs", "./month", "", "srv/bbs/./month/"},
    };
    for (const Case& c : cases) {
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma between the two initializers would otherwise split the macro's argument.
        EXPECT_EQ((ShownFolder{.outer = c.outer, .inner = c.inner}.name_of(c.name)), c.shown) << c.name;
    }
}

// --line-search forces a search that runs here; any other word, or one this processor cannot
// run, is a usage error that says what there is.
TEST(Options, LineSearchIsOneThatRunsHere) {
    // Asks which search would really run if the wide one were requested. Getting wide back means
    // this processor can run it; the expectations below are built from that answer, so the test
    // holds on machines with and without it.
    const bool wide_runs = line_search_run(LineSearch::wide) == LineSearch::wide;
    // Builds the full error for a refused word. The list of choices at its end depends on the
    // machine too: both names where wide runs, portable alone elsewhere.
    const auto refused = [wide_runs](const std::string& word) {
        return "option '--line-search': '" + word + "' is no line search that runs here; " +
               (wide_runs ? "there are 'portable' and 'wide'" : "there is 'portable' alone") + try_help;
    };
    // What "--line-search=wide" should give here: the wide search, or no value on a machine that
    // refuses it. In the second case the value is not compared, only the error.
    const std::optional<LineSearch> wide = wide_runs ? std::optional(LineSearch::wide) : none;
    // Empty where wide runs, which the loop below reads as a successful run; otherwise the refusal
    // that names 'wide'.
    const std::string wide_refused = wide_runs ? "" : refused("wide");
    struct Case {
        std::vector<std::string> arguments;
        std::optional<LineSearch> search;
        std::string error;
    };
    // The last valid word counts, but a refused one is not forgiven by a later good one: "wide"
    // and then "portable" gives portable where wide runs, and the error about wide where it does
    // not. Words are matched with their case, so "Portable" is refused, and an empty operand after
    // '=' is a refused word, not a missing operand.
    const Case cases[] = {
        {{"/G"}, none, ""},
        {{"--line-search=portable", "/G"}, LineSearch::portable, ""},
        {{"--line-search", "portable", "/G"}, LineSearch::portable, ""},
        {{"--line-search=wide"}, wide, wide_refused},
        {{"--line-search=wide", "--line-search=portable"}, LineSearch::portable, wide_refused},
        {{"--line-search=fastest"}, none, refused("fastest")},
        {{"--line-search=Portable"}, none, refused("Portable")},
        {{"--line-search="}, none, refused("")},
        {{"--line-search"}, none, "option '--line-search' needs an argument" + try_help},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> views(c.arguments.begin(), c.arguments.end());
        const Invocation invocation = read_invocation(views);
        EXPECT_EQ(invocation.error, c.error) << c.arguments.front();
        EXPECT_EQ(invocation.action, c.error.empty() ? Action::run : Action::usage_error) << c.arguments.front();
        // After an error the chosen search is left open, so the search column of a failing row has
        // no effect.
        if (c.error.empty()) {
            EXPECT_EQ(invocation.line_search, c.search) << c.arguments.front();
        }
    }
}

// --html takes its operand as --json does, and shares standard output with nothing.
TEST(Options, HtmlTakesAFileOrStandardOutput) {
    // The arguments can be views from the start here, since they refer to string literals, which
    // live as long as the program; no vector of strings has to be kept beside them.
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<std::string> html;
        // True for the rows that send the page to standard output, though none of them passes -q:
        // the "-" operand alone makes the run quiet.
        bool quiet;
        std::string error;
    };
    // The clash over standard output needs "-" for both options. "--html=-" with "--json t.json"
    // is a normal run, and quiet. In the clashing row html and quiet keep the values already read,
    // and the message names --json first although --html came first on the line.
    const Case cases[] = {
        {{"--html", "stats.html", "/G"}, "stats.html", false, ""},
        {{"--html=/var/www/s.html"}, "/var/www/s.html", false, ""},
        {{"--html", "-"}, "-", true, ""},
        {{"--html=-", "--json", "t.json"}, "-", true, ""},
        {{"--html", "-", "--json=-"},
         "-",
         true,
         "'--json -' and '--html -' cannot both have standard output" + try_help},
        {{"/G", "--html"}, std::nullopt, false, "option '--html' needs an argument" + try_help},
    };
    for (const Case& c : cases) {
        const Invocation invocation = read_invocation(c.arguments);
        // Html and quiet are compared for failing rows as well, unlike the window and the line
        // search in the tests above.
        EXPECT_EQ(invocation.html, c.html) << c.arguments.front();
        EXPECT_EQ(invocation.quiet, c.quiet) << c.arguments.front();
        EXPECT_EQ(invocation.error, c.error) << c.arguments.front();
        EXPECT_EQ(invocation.action, c.error.empty() ? Action::run : Action::usage_error);
    }
}

// --ansi and --sauce take no operand, in either order; --sauce alone would ask for nothing.
TEST(Options, AnsiAndSauceAreFlagsAndSauceNeedsAnsi) {
    // The two flags are expected separately from the error, because a line can be refused and
    // still have set one of them.
    struct Case {
        std::vector<std::string_view> arguments;
        bool ansi;
        // Records that --sauce was read, not that it can be used: "--sauce /G" expects true here
        // together with the error that it needs --ansi.
        bool sauce;
        std::string error;
        std::vector<std::string_view> switches;
    };
    // In the second row the first --ansi sets the flag, while the one after /P is a header word
    // and stays among the switches. The need for --ansi can only be judged once the whole line has
    // been read, since --sauce may come before it. A flag with "=yes" is an unknown option and
    // sets nothing.
    const Case cases[] = {
        {{"--ansi", "/G"}, true, false, "", {"/G"}},
        {{"--sauce", "--ansi", "/T", "/P", "--ansi"}, true, true, "", {"/T", "/P", "--ansi"}},
        {{"/G", "--ansi", "--sauce"}, true, true, "", {"/G"}},
        {{"--sauce", "/G"}, false, true, "option '--sauce' needs '--ansi'" + try_help, {"/G"}},
        {{"--ansi=yes", "/G"}, false, false, "unknown option '--ansi=yes'" + try_help, {"/G"}},
        {{"--ANSI", "/G"}, false, false, "unknown option '--ANSI'" + try_help, {"/G"}},
    };
    for (const Case& c : cases) {
        const Invocation invocation = read_invocation(c.arguments);
        EXPECT_EQ(invocation.ansi, c.ansi) << c.arguments.front();
        EXPECT_EQ(invocation.sauce, c.sauce) << c.arguments.front();
        EXPECT_EQ(invocation.error, c.error) << c.arguments.front();
        // Both sides are vectors of string_view, so no copy into strings is needed; the comparison
        // is still by content.
        EXPECT_EQ(invocation.switches, c.switches) << c.arguments.front();
    }
}

// What a message quotes from outside can take no terminal's control: C0, DEL and C1, raw or
// in UTF-8, each show as one '?'; everything else, UTF-8 or not, stays byte for byte.
TEST(Options, EveryControlInAQuotedArgumentShowsAsAQuestionMark) {
    // A text and how it should look when quoted, with a label to tell the rows apart.
    struct Case {
        const char* what;
        // Built from a literal, which ends at its first zero byte. A row that tests a NUL inside
        // the text would need a string made with an explicit length.
        std::string argument;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text", "Night Owl", "Night Owl"},
        {"C0 and DEL", "a\x1b[2J\x07\x7f\x01", "a?[2J???"},
        {"raw CSI",
         "x\x9b"
         "31m",
         "x?31m"},
        {"raw C1 at both ends", "\x80\x9f", "??"},
        {"UTF-8 CSI",
         "x\xc2\x9b"
         "31m",
         "x?31m"},
        {"UTF-8 U+0080 and U+009F", "\xc2\x80\xc2\x9f", "??"},
        {"UTF-8 just past C1", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        {"C1 bytes inside a UTF-8 character", "\xe2\x80\x9b\xe2\x94\x80", "\xe2\x80\x9b\xe2\x94\x80"},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a lead without its continuation",
         "\xc2"
         "A\xe2\x9b",
         "\xc2"
         "A\xe2?"},
        {"overlong C1", "\xe0\x82\x9b", "\xe0??"},
        {"Latin-1 text", "Caf\xe9 \xa0", "Caf\xe9 \xa0"},
        {"a surrogate's bytes", "\xed\xa0\x80", "\xed\xa0?"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4???"},
    };
    for (const Case& c : cases) {
        // Labelled with the description, as the argument itself may hold control bytes that have
        // no place in a failure message.
        EXPECT_EQ(printable(c.argument), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace tambrix
