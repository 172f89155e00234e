// -o: a monthly set of bulletins beside the all-time one, the log read where it always is.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/options.h"
#include "harness.h"
#include "system/paths.h"

namespace tambrix::test {
namespace {

// Two calls in October, two in November and one in December of 2026.
std::string autumn_log() {
    return dos_lines({
        "CALLER # 1  ANN",
        connection_line(8, 1, 2400, "10-30-26"),
        "        ANSI graphics",
        "        Bulletin no. 04 read",
        "CALLER # 2  BEN",
        connection_line(9, 2, 9600, "11-01-26"),
        "        ANSI graphics",
        "        Executed door C (Chess)",
        "CALLER # 3  CAL",
        connection_line(21, 1, 9600, "11-30-26"),
        "        Bulletin no. 02 read",
        "CALLER # 4  DEE",
        connection_line(22, 3, 2400, "12-01-26"),
        "        Executed door C (Chess)",
    });
}

const std::vector<std::string> bulletins{"general.bul", "time.bul", "bullet.bul", "door.bul"};

TEST(OutputDir, NovembersBulletinsStandBesideTheAllTimeOnes) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("bbs/month")));
    dir.write("bbs/callers.log", autumn_log());
    const std::vector<std::string> all_time{"-q", "-C", "bbs", "/G", "/T", "/B", "/D"};
    ASSERT_EQ(run_in(dir, all_time).status, 0);
    std::vector<std::string> before;
    before.reserve(bulletins.size());
    for (const std::string& name : bulletins) {
        before.push_back(dir.read("bbs/" + name));
    }

    const RunOutcome month = run_in(dir, {"-q", "-C", "bbs", "-o", "month", "--since", "2026-11-01", "--until",
                                          "2026-11-30", "/G", "/T", "/B", "/D"});
    ASSERT_EQ(month.status, 0) << month.errors;
    EXPECT_EQ(month.errors, "");
    for (const std::string& name : bulletins) {
        const std::string page = dir.read("bbs/month/" + name);
        EXPECT_NE(page.find(name == "general.bul" ? "from 11/ 1/26 to 11/30/26" : "From 11/ 1/26 to 11/30/26"),
                  std::string::npos)
            << name;
    }
    const std::string general = dir.read("bbs/month/general.bul");
    EXPECT_NE(general.find("    2 Callers logged onto the board"), std::string::npos);
    EXPECT_NE(general.find("        1 Users used ANSI Color"), std::string::npos);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bbs"}));

    // The all-time run beside it writes what it wrote before, byte for byte.
    ASSERT_EQ(run_in(dir, all_time).status, 0);
    for (std::size_t b = 0; b < bulletins.size(); ++b) {
        EXPECT_EQ(dir.read("bbs/" + bulletins[b]), before[b]) << bulletins[b];
    }
    EXPECT_EQ(before[0].find("from 10/30/80"), before[0].find("from "));
}

// A relative --json goes with the bulletins, an absolute one where it names.
TEST(OutputDir, TakesARelativeJsonFileAlong) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("bbs/out")));
    dir.write("bbs/callers.log", autumn_log());
    const RunOutcome relative = run_in(dir, {"-C", "bbs", "-oout", "--json", "t.json", "/D"});
    ASSERT_EQ(relative.status, 0) << relative.errors;
    EXPECT_TRUE(dir.exists("bbs/out/t.json"));
    EXPECT_TRUE(dir.exists("bbs/out/door.bul"));
    EXPECT_FALSE(dir.exists("bbs/t.json"));
    EXPECT_EQ(nlohmann::json::parse(dir.read("bbs/out/t.json"))["callers"], 4);

    const RunOutcome absolute = run_in(dir, {"-C", "bbs", "--output-dir=out", "--json", dir.file("a.json")});
    ASSERT_EQ(absolute.status, 0) << absolute.errors;
    EXPECT_TRUE(dir.exists("a.json"));
}

// The folder is not made: the run fails, naming it, with the system's reason.
TEST(OutputDir, AMissingFolderFailsTheRunAndIsNotMade) {
    TempDir dir;
    dir.write("callers.log", autumn_log());
    const RunOutcome missing = run_in(dir, {"-q", "-o", "month", "/T"});
    EXPECT_EQ(missing.status, 1);
    // The system's own words for a missing folder differ between systems.
    EXPECT_TRUE(missing.errors.starts_with("tambrix: -o month: ")) << missing.errors;
    EXPECT_EQ(missing.errors.find('\n'), missing.errors.size() - 1) << missing.errors;
    // An empty one is in Tool.AFolderThatCannotBeOpenedIsNamedAsTheFolder, with the other folders.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"callers.log"}));
}

// The folder of -o is under every rule for a file the run writes: no output there may be
// the log, through any name, nor another output of the run.
TEST(OutputDir, HoldsEveryOutputToTheRules) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // after -q -C bbs
        int status;
        std::string error;  // standard error's first line, as far as it is given
    };
    const std::string refused = "tambrix: Error - Can't open output file (";
    const std::vector<Case> cases = {
        {"TheLogFromTheOutputFolder",
         {"-o", "month", "--json", "../callers.log", "/G"},
         1,
         refused + in_directory("bbs", in_directory("month", "../callers.log")) + ": is the callers log)"},
        {"TheLogAsTheOutputFolder",
         {"-o", ".", "--json", "callers.log"},
         1,
         refused + in_directory("bbs", in_directory(".", "callers.log")) + ": is the callers log)"},
        {"TwoOutputsInTheOutputFolder",
         {"-o", "month", "--json", "general.bul", "/G"},
         2,
         "tambrix: /G and --json would write one file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(std::filesystem::create_directories(dir.file("bbs/month")));
        dir.write("bbs/callers.log", autumn_log());
        std::vector<std::string> arguments{"-q", "-C", "bbs"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunOutcome outcome = run_in(dir, arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.errors.starts_with(c.error)) << outcome.errors;
        EXPECT_EQ(dir.read("bbs/callers.log"), autumn_log());
        // A bulletin before the refusal is written where -o says; nothing else is.
        const bool general = c.status == 1 && c.arguments.back() == "/G";
        EXPECT_EQ(dir.exists("bbs/month/general.bul"), general);
        EXPECT_FALSE(dir.exists("bbs/general.bul"));
    }
}

#ifndef _WIN32
// A bulletin in the output folder that is a link to the log is refused, the log untouched.
TEST(OutputDir, ABulletinLinkedToTheLogIsRefused) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("bbs/month")));
    dir.write("bbs/callers.log", autumn_log());
    std::filesystem::create_symlink("../callers.log", dir.file("bbs/month/time.bul"));
    const RunOutcome outcome = run_in(dir, {"-q", "-C", "bbs", "-o", "month", "/G", "/T"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "tambrix: Error - Can't open output file (bbs/month/time.bul: is the callers log)\n");
    EXPECT_EQ(dir.read("bbs/callers.log"), autumn_log());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("bbs/month/time.bul")));
    EXPECT_FALSE(dir.exists("bbs/month/general.bul"));
}
#endif

}  // namespace
}  // namespace tambrix::test
