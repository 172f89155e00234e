// A folder whose names are found without regard to letter case (an exFAT or FAT drive, where
// each spelling may even show its own inode number): there every spelling of a name is one
// file for every rule of the outputs. The folder here is an ordinary one, told to be such a
// folder in memory, told to be such a folder through the one call that finds it out;
// outputs_test.cpp tries a real exFAT drive.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "memory_files.h"
#include "system/files_posix.h"

namespace tambrix::test {
namespace {

using Names = std::vector<std::string>;

TEST(CaseBlindFolder, EverySpellingOfANameIsOneFile) {
    struct Case {
        const char* name;
        bool blind;
        Names old_files;  // beside the log, each holding "old"
        std::vector<std::string> arguments;
        int status;
        std::string errors;
        Names entries;  // afterwards
    };
    const std::vector<Case> cases = {
        {"a bulletin and the JSON",
         true,
         {},
         {"-q", "--json", "GENERAL.BUL", "/G"},
         2,
         "tambrix: /G and --json would write one file ('general.bul' and 'GENERAL.BUL'); give each its own\n",
         {"callers.log"}},
        {"the JSON and the page",
         true,
         {},
         {"-q", "--json", "x.json", "--html", "X.JSON"},
         2,
         "tambrix: --json and --html would write one file ('x.json' and 'X.JSON'); give each its own\n",
         {"callers.log"}},
        {"the log",
         true,
         {},
         {"-q", "--json", "CALLERS.LOG"},
         1,
         "tambrix: Error - Can't open output file (CALLERS.LOG: is the callers log)\n",
         {"callers.log"}},
        // The board's own spelling of a bulletin stays its name.
        {"the board's spelling", true, {"GENERAL.BUL"}, {"-q", "/G"}, 0, "", {"GENERAL.BUL", "callers.log"}},
        // Where letter case counts, two spellings are two files.
        {"two files where case counts",
         false,
         {},
         {"-q", "--json", "x.json", "--html", "X.JSON"},
         0,
         "",
         {"X.JSON", "callers.log", "x.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        files.make_directory("/bbs");
        const std::string log = small_log();
        files.put("/bbs/callers.log", log);
        for (const std::string& name : c.old_files) {
            files.put("/bbs/" + name, "old");
        }
        if (c.blind) {
            files.claim_names_ignore_case();
        }
        const RunOutcome outcome = run_in("/bbs", c.arguments, files);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.errors, c.errors);
        EXPECT_EQ(files.entries_of("/bbs"), c.entries);
        EXPECT_EQ(*files.contents("/bbs/callers.log"), log);
        for (const std::string& name : c.old_files) {
            EXPECT_EQ(files.contents("/bbs/" + name)->size(), 1440U) << name;
        }
    }
}

// A file open by another spelling of the log (standard output as `>>CALLERS.LOG` left it,
// with an inode number of its own) is the log where the folder's names ignore case.
TEST(CaseBlindFolder, AFileOpenByAnotherSpellingIsTheFileOfThatName) {
    struct Case {
        const char* name;
        bool blind;
        const char* opened;
        bool is_the_log;
    };
    const std::vector<Case> cases = {
        {"another spelling", true, "CALLERS.LOG", true},
        {"the log's own spelling", true, "callers.log", true},
        {"another file", true, "cron.log", false},
        {"another spelling where case counts", false, "CALLERS.LOG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        files.make_directory("/bbs");
        files.put("/bbs/callers.log", small_log());
        files.put(std::string("/bbs/") + c.opened, "x");
        if (c.blind) {
            files.claim_names_ignore_case();
        }
        const OpenedFolder folder = files.open_folder(current_folder, "/bbs");
        ASSERT_NE(folder.folder, no_folder);
        const LookUp log = files.look_up(folder.folder, "callers.log");
        ASSERT_FALSE(log.failed);
        const int fd = files.open((std::string("/bbs/") + c.opened).c_str(), O_WRONLY | O_APPEND, 0);
        ASSERT_GE(fd, 0);
        const std::optional<FileIdentity> opened = files.identity_of_descriptor(fd);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened == log.identity, c.is_the_log);
        files.close(fd);
        files.close_folder(folder.folder);
    }
}

// An ordinary folder is told to be one where letter case counts, listed or not.
TEST(CaseBlindFolder, AnOrdinaryFolderIsFoundToKeepLetterCase) {
    const TempDir dir;
    dir.write("callers.log", "x");
    PosixFiles files;
    const OpenedFolder folder = files.open_folder(current_folder, dir.path());
    ASSERT_NE(folder.folder, no_folder);
    EXPECT_FALSE(files.names_ignore_case(static_cast<int>(folder.folder)));
    files.close_folder(folder.folder);
}

}  // namespace
}  // namespace tambrix::test
