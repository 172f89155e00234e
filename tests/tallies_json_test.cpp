// --json: every tally of a fixture log as one object, read back with a real JSON parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/options.h"
#include "harness.h"

namespace tambrix::test {
namespace {

using nlohmann::json;

// Rows come padded with spaces, which would make every comparison carry the padding. On a row of
// blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the erase empties the string
// and a blank row compares equal to "".
std::string trimmed_row(const TextScreen& screen, int y) {
    std::string row = row_of(screen, y);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Builds the full array the JSON must hold, zeros included, from just the places that differ:
// counts({{2, 2}, {23, 1}}, 24) has 24 entries, with 2 at index 2 and 1 at index 23. Keep indexes
// below size, since assigning past the end of a json array lengthens it and the comparison then
// fails.
json counts(std::initializer_list<std::pair<std::size_t, int>> set, std::size_t size) {
    json list = json::array();
    for (std::size_t i = 0; i < size; ++i) {
        list.push_back(0);
    }
    for (const auto& [at, count] : set) {
        list[at] = count;
    }
    return list;
}

// Every letter from A to Z gets a key even when its count is 0, so a door missing from the output
// fails the comparison instead of passing as unused.
json doors(std::initializer_list<std::pair<char, int>> set) {
    json object = json::object();
    for (char door = 'A'; door <= 'Z'; ++door) {
        object[std::string(1, door)] = 0;
    }
    for (const auto& [door, count] : set) {
        object[std::string(1, door)] = count;
    }
    return object;
}

// Each inner pair starts with a string, which is what makes the json library read the braces as an
// object and not as an array. The year is the two-digit one of the period, 93, while the "days"
// entries spell out 1993.
json date(int month, int day, int year) {
    return {{"month", month}, {"day", day}, {"year", year}};
}

// One line, the keys in the order scripts were promised, and a final newline.
void expect_json_form(const std::string& text) {
    // back() on an empty string is undefined, so this stops first. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The first newline found must be the last character, which rules out any line break inside
    // the object.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    // Plain json sorts its keys, which would hide the order in the text; ordered_json keeps them
    // as they were read.
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"program", "version", "period", "callers", "ansi", "mono", "nodes",
                                              "hours", "rates", "bulletins", "doors", "days"}));
    std::vector<std::string> rate_keys;
    for (const auto& item : object["rates"].items()) {
        rate_keys.push_back(item.key());
    }
    // Ascending by number. Sorted as strings, "1200" would come before "300".
    EXPECT_EQ(rate_keys, (std::vector<std::string>{"300", "1200", "2400", "9600", "19200", "38400"}));
    EXPECT_EQ(object["period"].begin().key(), "from");
    EXPECT_EQ(object["period"]["from"].begin().key(), "month");
}

TEST(Json, HoldsEveryTallyOfTheLog) {
    TempDir dir;
    dir.write("callers.log", every_figure_log());
    const RunOutcome outcome = run_in(dir, {"--json", "tallies.json"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const std::string text = dir.read("tallies.json");
    expect_json_form(text);
    const json expected = {
        {"program", "tambrix"},
        {"version", "1.02"},
        {"period", {{"from", date(3, 1, 93)}, {"to", date(4, 11, 93)}}},
        {"callers", 3},
        {"ansi", 1},
        {"mono", 2},
        {"nodes", counts({{0, 1}, {1, 1}, {7, 1}}, 8)},
        {"hours", counts({{0, 1}, {14, 1}, {23, 1}}, 24)},
        {"rates", {{"300", 1}, {"1200", 0}, {"2400", 0}, {"9600", 0}, {"19200", 1}, {"38400", 1}}},
        {"bulletins", counts({{2, 2}, {23, 1}}, 24)},
        {"doors", doors({{'A', 1}, {'G', 1}, {'Q', 1}, {'Z', 1}})},
        {"days", json::array({{{"date", "1993-03-01"}, {"callers", 1}},
                              {{"date", "1993-03-02"}, {"callers", 1}},
                              {{"date", "1993-04-11"}, {"callers", 1}}})},
    };
    // Objects compare equal whatever their key order, so this checks the values alone and
    // expect_json_form checks the order.
    EXPECT_EQ(json::parse(text), expected);
}

// Counts past what 16 bits hold, and more ANSI lines than callers: no one in MONO mode, on
// the general page and in the JSON alike.
TEST(Json, CountsAreExactBeyondThePagesFields) {
    TempDir dir;
    std::vector<std::string> lines;
    // 33000 is above 32767, the largest signed 16-bit value; cut to that width it would read as
    // -32536.
    for (int i = 0; i < 33000; ++i) {
        lines.push_back("CALLER # " + std::to_string(i));
        lines.push_back(connection_line(5, 3, 9600));
    }
    // One caller with another hour, node and rate, so the total of 33001 differs from the 33000
    // expected in each single tally.
    lines.emplace_back("CALLER # last");
    lines.push_back(connection_line(6, 2, 2400));
    // 33001 callers less 40000 ANSI lines would be -6999; the count of MONO users is expected to
    // stop at 0.
    for (int i = 0; i < 40000; ++i) {
        lines.emplace_back("        ANSI graphics");
    }
    dir.write("callers.log", dos_lines(lines));
    const RunOutcome outcome = run_in(dir, {"--json=-", "/G"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const json object = json::parse(outcome.out);
    EXPECT_EQ(object["callers"], 33001);
    EXPECT_EQ(object["ansi"], 40000);
    EXPECT_EQ(object["mono"], 0);
    EXPECT_EQ(object["hours"][5], 33000);
    EXPECT_EQ(object["nodes"][3], 33000);
    EXPECT_EQ(object["rates"]["9600"], 33000);
    EXPECT_EQ(object["rates"]["2400"], 1);
    // The page shows the same.
    EXPECT_NE(dir.read("general.bul").find("        0 Users used MONO mode"), std::string::npos);
}

// The dates as the pages print them, the date search's fallbacks included.
TEST(Json, PeriodIsTheOneThePagesPrint) {
    for (const std::string& log : {every_figure_log(), std::string(), dos_lines({"just some text", "no records"})}) {
        // A new directory for each log, so a general.bul left by the previous pass can't satisfy
        // the search.
        TempDir dir;
        dir.write("callers.log", log);
        const RunOutcome outcome = run_in(dir, {"--json", "t.json", "/G"});
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        const json period = json::parse(dir.read("t.json"))["period"];
        char line[64];
        // %2d pads with a space as the page does: 3/1/93 to 4/11/93 becomes "from  3/ 1/93 to
        // 4/11/93".
        std::snprintf(line, sizeof line, "from %2d/%2d/%2d to %2d/%2d/%2d", period["from"]["month"].get<int>(),
                      period["from"]["day"].get<int>(), period["from"]["year"].get<int>(),
                      period["to"]["month"].get<int>(), period["to"]["day"].get<int>(),
                      period["to"]["year"].get<int>());
        EXPECT_NE(dir.read("general.bul").find(line), std::string::npos) << line;
    }
}

// A log without a byte is a valid run with status 0, and its arrays and doors keep their full
// size, filled with zeros.
TEST(Json, AnEmptyLogCountsNothing) {
    TempDir dir;
    dir.write("callers.log", "");
    const RunOutcome outcome = run_in(dir, {"--json", "-"});
    ASSERT_EQ(outcome.status, 0);
    const json object = json::parse(outcome.out);
    EXPECT_EQ(object["callers"], 0);
    EXPECT_EQ(object["mono"], 0);
    EXPECT_EQ(object["hours"], counts({}, 24));
    EXPECT_EQ(object["doors"], doors({}));
}

TEST(Json, ALogEndingInsideARecordGivesNone) {
    TempDir dir;
    // The added caller line has no connection line after it, so the log stops with that record
    // still open.
    dir.write("callers.log", every_figure_log() + "CALLER # 4  DAVE\r\n");
    for (const std::string to : {"-", "t.json"}) {
        const RunOutcome outcome = run_in(dir, {"/T", "--json", to});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(trimmed_row(outcome.screen, 24), "Error - CALLERS.LOG ends inside a record");
    }
    // Checked after both passes: neither the JSON file nor the bulletin asked for with /T may be
    // left behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"callers.log"});
}

// Without a switch the pass still counts every section; the screen it clears stays.
TEST(Json, WithoutASwitchWritesNoBulletin) {
    TempDir dir;
    dir.write("callers.log", every_figure_log());
    const RunOutcome outcome = run_in(dir, {"--json", "t.json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"callers.log", "t.json"}));
    // Guards the two indexed reads below, which would run past the end of a shorter list.
    ASSERT_GE(outcome.shown.size(), 2U);
    EXPECT_NE(outcome.shown[0].find("KZ Callers Statistics Displayer"), std::string::npos);
    EXPECT_NE(outcome.shown[1].find("Scanning for time statistics..."), std::string::npos);
    for (int y = 1; y <= screen_rows; ++y) {
        EXPECT_EQ(trimmed_row(outcome.screen, y), "") << y;
    }
    EXPECT_EQ(json::parse(dir.read("t.json"))["ansi"], 1);
}

// With switches the run is the one it would be without --json, and the JSON comes last.
// (Not MemoryFiles: the JSON's tests run on Windows too, where no POSIX call is made.)
class RecordingReplacements final : public PlatformFiles {
public:
    using PlatformFiles::replace;
    // Does the real replacement first and notes the name only when it succeeded, so the list gives
    // the order of finished writes.
    Replacement replace(FolderId folder, const std::string& name, std::string_view bytes,
                        std::span<const FileIdentity> keep) override {
        Replacement replacement = PlatformFiles::replace(folder, name, bytes, keep);
        if (replacement.result == ReplaceResult::ok) {
            replaced.push_back(name);
        }
        return replacement;
    }
    std::vector<std::string> replaced;
};

TEST(Json, WithSwitchesLeavesTheRunAsItWasAndComesLast) {
    TempDir plain;
    TempDir with_json;
    plain.write("callers.log", every_figure_log());
    with_json.write("callers.log", every_figure_log());
    const std::vector<std::string> switches{"/D", "/G", "/B", "/T", "/P", "Board"};
    std::vector<std::string> line = switches;
    // Puts the option between /G and /B, which shows that it may stand among the switches and
    // still leaves "/P" next to "Board".
    line.insert(line.begin() + 2, {"--json", "t.json"});
    const RunOutcome before = run_in(plain, switches);
    RecordingReplacements files;
    const RunOutcome after = run_in(with_json, line, files);
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.shown, before.shown);
    EXPECT_EQ(RecordingDisplay::screen_text(after.screen), RecordingDisplay::screen_text(before.screen));
    for (const char* name : {"general.bul", "time.bul", "bullet.bul", "door.bul"}) {
        EXPECT_EQ(with_json.read(name), plain.read(name)) << name;
    }
    // The order of writing is fixed and doesn't follow the command line, where /D comes first and
    // --json stands before /B and /T.
    const std::vector<std::string> order{"time.bul", "general.bul", "bullet.bul", "door.bul", "t.json"};
    EXPECT_EQ(files.replaced, order);
}

TEST(Json, ToStandardOutputIsQuietAndARelativeFileFollowsTheDirectory) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("bbs")));
    dir.write("bbs/callers.log", every_figure_log());
    const RunOutcome to_out = run_in(dir, {"-C", "bbs", "--json", "-", "/G"});
    EXPECT_EQ(to_out.status, 0);
    // With the JSON on standard output no screen is shown, yet /G still writes its bulletin.
    EXPECT_TRUE(to_out.shown.empty());
    expect_json_form(to_out.out);
    EXPECT_TRUE(dir.exists("bbs/general.bul"));

    const RunOutcome to_file = run_in(dir, {"-C", "bbs", "--json", "t.json"});
    EXPECT_EQ(to_file.status, 0);
    // The same log must give the same bytes by either route, with or without /G.
    EXPECT_EQ(dir.read("bbs/t.json"), to_out.out);
    EXPECT_FALSE(dir.exists("t.json"));
}

TEST(Json, AFileThatCannotBeWrittenEndsTheRunAfterTheBulletins) {
    TempDir dir;
    dir.write("callers.log", every_figure_log());
    // The directory "missing" doesn't exist and isn't made for the output, so opening the file
    // fails.
    const RunOutcome outcome = run_in(dir, {"/G", "--json", "missing/t.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(trimmed_row(outcome.screen, 24), "Error - Can't open output file");
    EXPECT_TRUE(outcome.errors.starts_with("tambrix: Error - Can't open output file")) << outcome.errors;
    // The bulletin was written before the JSON failed and stays, even though the run ends with
    // status 1.
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
}

}  // namespace
}  // namespace tambrix::test
