// The history: every call a run has seen held once, in its longest form, whatever the board
// does to its log; the reports made from it; and the files it refuses.

#include <sqlite3.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "countdown.h"
#include "harness.h"
#include "held_calls.h"
#include "tally_counts.h"
#ifdef _WIN32
#include "harness_windows.h"
#endif
#include "scan/rules.h"
#include "system/database_files.h"

namespace tambrix::test {

namespace {

using Json = nlohmann::ordered_json;

// The line of `text` that starts at `at`, as the rule book reads it.
Line line_at(const std::string& text, std::size_t at) {
    Line line;
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
    const std::size_t length = std::min<std::size_t>(end - at, Line::capacity - 1);
    std::copy_n(text.data() + at, length, line.buffer);
    line.length = static_cast<int>(length);
    line.buffer[length] = '\0';
    return line;
}

// What the plain rules count over `text` as a log of its own, over `window` where given.
void count_plainly(const std::string& text, Tallies& tallies, const DateWindow& window = {}) {
    RecordWindow records(window);
    TimeScan time = window.given() ? TimeScan(tallies, records) : TimeScan(tallies);
    std::size_t at = 0;
    while (at < text.size()) {
        const Line line = line_at(text, at);
        at += static_cast<std::size_t>(line.length);
        time.feed(line);
        if (time.counting()) {
            count_ansi(line, tallies);
            count_bulletin(line, tallies);
            count_door(line, tallies);
        }
    }
}

// A board writing its log a piece of a line at a time, and a sysop's logrotate and cron
// around it: every record on disk is a piece of a call the board wrote, and each piece has
// an id that follows it through renames, copies and trims.
class Board {
public:
    Board(const TempDir& dir, unsigned seed) : dir_(dir), random_(seed) { store("callers.log", true); }

    // One step of the board's or the sysop's life.
    void step() {
        const int dice = pick(0, 99);
        if (dice < 75) {
            write_some();
        } else if (dice < 78) {
            rotate_by_move();
        } else if (dice < 81) {
            rotate_by_copy_and_truncate();
        } else if (dice < 84) {
            trim_from_the_top();
        } else {
            run_and_check();
        }
    }

    void run_and_check() {
        std::vector<std::string> logs;
        if (files_.contains("callers.log.1") && pick(0, 1) == 1) {
            logs.emplace_back("callers.log.1");
        }
        logs.emplace_back("callers.log");
        if (pick(0, 9) == 0) {
            // The same log as a copy, its CR LF turned into LF by a text-mode transfer.
            files_["copy.log"] = files_["callers.log"];
            store("copy.log", false);
            logs.emplace_back("copy.log");
        }
        // The rotated log and the current one as one file, as a sysop's cat of the two makes
        // it, where the one ends with a whole line after a connection line and the other
        // begins with a record: so the records are the same in it.
        const std::vector<Piece>& rotated = files_["callers.log.1"];
        const std::vector<Piece>& current = files_["callers.log"];
        if (pick(0, 9) == 0 && !rotated.empty() && rotated.back().text.ends_with('\n') &&
            std::count(rotated.back().text.begin(), rotated.back().text.end(), '\n') >= 2 &&
            (current.empty() || current.front().text.starts_with("CALLER #"))) {
            files_["whole.log"] = rotated;
            files_["whole.log"].insert(files_["whole.log"].end(), current.begin(), current.end());
            store("whole.log", true);
            logs.emplace_back("whole.log");
        }
        if (pick(0, 4) == 0) {
            std::reverse(logs.begin(), logs.end());
        }
        std::vector<std::string> arguments{"-q", "--history", "history.db", "--json", "-"};
        // The last piece of the last log named so far that holds one, where the history
        // holds it as that log has it and nothing has followed it.
        std::optional<int> open_before;
        std::set<int> given;  // the pieces this run is given, so far
        for (const std::string& log : logs) {
            arguments.insert(arguments.end(), {"--log", log});
            const std::vector<Piece>& pieces = files_[log];
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const Piece& piece = pieces[i];
                const bool new_piece = !seen_.contains(piece.id);
                const bool given_before = !given.insert(piece.id).second;
                std::string& seen = seen_[piece.id];
                // The lines before the log's first header line, seen by no run but as the end
                // of their log, are the rest of the call that ends the log named before it,
                // while that is open; all of their log, once they hold a whole line.
                const bool joined = std::any_of(joins_.begin(), joins_.end(),
                                                [&](const auto& join) { return join.second == piece.id; });
                if (i == 0 && open_before && !joined && !joins_.contains(piece.id) &&
                    (new_piece || (!followed_.contains(piece.id) && !given_before)) &&
                    (i + 1 < pieces.size() || piece.text.find('\n') != std::string::npos) &&
                    !is_record_header(line_at(piece.text, 0))) {
                    joins_[*open_before] = piece.id;
                }
                const bool longest = piece.text.size() >= seen.size();
                if (piece.text.size() > seen.size()) {
                    seen = piece.text;
                    // It grew in its own log: what a run joined to it was no part of it
                    // (the logs were named out of their order).
                    joins_.erase(piece.id);
                }
                if (i + 1 < pieces.size()) {
                    followed_.insert(piece.id);
                } else {
                    // A rest that is all of its log may still grow there: nothing joins it.
                    const bool rest = std::any_of(joins_.begin(), joins_.end(),
                                                  [&](const auto& join) { return join.second == piece.id; });
                    open_before = longest && !followed_.contains(piece.id) && !joins_.contains(piece.id) && !rest &&
                                          is_record_header(line_at(piece.text, 0))
                                      ? std::optional(piece.id)
                                      : std::nullopt;
                }
            }
        }
        const RunOutcome outcome = run_in(dir_, arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        check(outcome, {}, "all-time");
        ++runs_;
        // Running again over the same logs changes nothing; its window is as the plain
        // rules count the same calls.
        if (pick(0, 3) == 0) {
            const RunOutcome again = run_in(dir_, arguments);
            ASSERT_EQ(again.out, outcome.out);
        }
        const int middle = day_ / 2;
        const DateWindow window{WindowDate{1990 + middle / 336 % 10, 1 + middle / 28 % 12, 1 + middle % 28},
                                std::nullopt};
        char since[16];
        std::snprintf(since, sizeof since, "%04d-%02d-%02d", window.since->year, window.since->month,
                      window.since->day);
        arguments.insert(arguments.end(), {"--since", since});
        check(run_in(dir_, arguments), window, std::string("since ") + since);
    }

    [[nodiscard]] int runs() const { return runs_; }

    // The history's counts in `outcome` are the plain rules' over the calls seen, each in
    // its longest form, a call cut by a rotation as one.
    void check(const RunOutcome& outcome, const DateWindow& window, const std::string& what) const {
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        Tallies expected;
        for (const auto& [id, text] : seen_) {
            if (std::any_of(joins_.begin(), joins_.end(), [id = id](const auto& join) { return join.second == id; })) {
                continue;
            }
            std::string call = text;
            for (auto join = joins_.find(id); join != joins_.end(); join = joins_.find(join->second)) {
                call += seen_.at(join->second);
            }
            count_plainly(call, expected, window);
        }
        const std::vector<std::uint64_t> got = json_counts(outcome.out);
        const std::vector<std::uint64_t> want = tally_counts(expected);
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << "count " << i << " (callers, ansi, hours, nodes, bulletins, rates, doors) "
                                       << what << " after run " << runs_ << " of " << describe();
        }
    }

    // What the board's files hold and what the runs have seen, for a failure's message.
    [[nodiscard]] std::string describe() const {
        std::string text;
        for (const auto& [name, pieces] : files_) {
            text += "\n== " + name + "\n";
            for (const Piece& piece : pieces) {
                text += "[" + std::to_string(piece.id) + "] " + piece.text;
            }
        }
        text += "\n== seen\n";
        for (const auto& [id, seen] : seen_) {
            text += "[" + std::to_string(id) + "] " + seen + "|\n";
        }
        return text;
    }

private:
    struct Piece {
        int id;
        std::string text;  // as the rule book reads it: LF, no CR
    };

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // The lines of the next call; each names its caller, so that no two calls share a line.
    std::vector<std::string> next_call() {
        ++caller_;
        day_ += pick(0, 2) == 0 ? 1 : 0;
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%02d", 1 + (day_ / 28) % 12, 1 + day_ % 28, 90 + day_ / 336 % 10);
        constexpr int rates_written[] = {300, 1200, 2400, 9600, 14400, 19200, 38400};
        std::vector<std::string> lines{"CALLER # " + std::to_string(caller_) + "  A CALLER from SPRINGFIELD, IL",
                                       connection_line(pick(0, 23), pick(0, 7), rates_written[pick(0, 6)], date)};
        const std::string who = " #" + std::to_string(caller_);
        for (int n = pick(0, 4); n > 0; --n) {
            char line[80];
            switch (pick(0, 2)) {
                case 0:
                    lines.push_back("        ANSI graphics" + who);
                    break;
                case 1:
                    std::snprintf(line, sizeof line, "        Bulletin no. %02d read", pick(0, 23));
                    lines.push_back(line + who);
                    break;
                default:
                    std::snprintf(line, sizeof line, "        Executed door %c (A Door)", 'A' + pick(0, 25));
                    lines.push_back(line + who);
                    break;
            }
        }
        lines.push_back("        Logged off" + who);
        return lines;
    }

    // The next line or half of one, at the end of the current log.
    void write_some() {
        if (pending_.empty()) {
            for (const std::string& line : next_call()) {
                pending_.push_back(line + "\n");
            }
            writing_ = -1;
        }
        std::vector<Piece>& log = files_["callers.log"];
        if (writing_ < 0 || log.empty() || log.back().id != writing_) {
            writing_ = next_id_++;
            log.push_back({writing_, ""});
        }
        std::string& line = pending_.front();
        const std::size_t count = pick(0, 2) == 0 ? std::max<std::size_t>(1, line.size() / 2) : line.size();
        log.back().text += line.substr(0, count);
        line.erase(0, count);
        if (line.empty()) {
            pending_.erase(pending_.begin());
        }
        store("callers.log", true);
    }

    void rotate_by_move() {
        files_["callers.log.1"] = std::move(files_["callers.log"]);
        files_["callers.log"].clear();
        store("callers.log.1", true);
        store("callers.log", true);
    }

    void rotate_by_copy_and_truncate() {
        files_["callers.log.1"] = files_["callers.log"];
        files_["callers.log"].clear();
        store("callers.log.1", true);
        store("callers.log", true);
    }

    // Board software that keeps its log short drops whole records from the top.
    void trim_from_the_top() {
        std::vector<Piece>& log = files_["callers.log"];
        if (log.size() > 2) {
            log.erase(log.begin(), log.begin() + pick(1, static_cast<int>(log.size()) - 2));
            store("callers.log", true);
        }
    }

    void store(const std::string& name, bool dos) {
        std::string bytes;
        for (const Piece& piece : files_[name]) {
            for (const char c : piece.text) {
                if (c == '\n' && dos) {
                    bytes += '\r';
                }
                bytes += c;
            }
        }
        dir_.write(name, bytes);
    }

    const TempDir& dir_;
    std::mt19937 random_;
    std::map<std::string, std::vector<Piece>> files_;
    std::map<int, std::string> seen_;  // every piece a run was given, in its longest form
    std::map<int, int> joins_;         // a piece, and the rest of its call that began a new log
    std::set<int> followed_;           // the pieces that a run has seen something follow
    std::vector<std::string> pending_;
    int writing_ = -1;
    int next_id_ = 0;
    int caller_ = 10000;
    int day_ = 0;
    int runs_ = 0;
};

class HistoryLife : public ::testing::TestWithParam<unsigned> {};

TEST_P(HistoryLife, EveryCallSeenIsCountedOnceInItsLongestForm) {
    TempDir dir;
    Board board(dir, GetParam());
    for (int step = 0; step < 600 && !HasFatalFailure(); ++step) {
        board.step();
    }
    board.run_and_check();
    EXPECT_GT(board.runs(), 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HistoryLife, ::testing::Values(1U, 2U, 3U, 4U));

std::string sample_log() {
    std::ifstream in(TAMBRIX_SOURCE_DIR "/examples/callers.log", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::vector<std::string> bulletin_names{"general.bul", "time.bul", "bullet.bul", "door.bul"};

struct SameBulletins {
    const char* name;
    std::vector<std::string> window;
};

class HistoryBulletins : public ::testing::TestWithParam<SameBulletins> {};

// For a log in date order, dated in the 1990s, whose headers are all in capitals, the
// bulletins made from a new history are the plain run's, byte for byte.
TEST_P(HistoryBulletins, FromANewHistoryAreThePlainRunsOwn) {
    TempDir plain;
    TempDir history;
    plain.write("callers.log", sample_log());
    history.write("callers.log", sample_log());
    std::vector<std::string> switches = GetParam().window;
    switches.insert(switches.end(), {"/G", "/T", "/B", "/D", "/P", "The", "Glimmerdowns", "BBS"});
    std::vector<std::string> with_history{"--history", "history.db"};
    with_history.insert(with_history.end(), switches.begin(), switches.end());
    ASSERT_EQ(run_in(plain, switches).status, 0);
    const RunOutcome outcome = run_in(history, with_history);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    for (const std::string& name : bulletin_names) {
        EXPECT_EQ(history.read(name), plain.read(name)) << name;
    }
    // A second run over the same log adds nothing, and draws the same.
    ASSERT_EQ(run_in(history, with_history).status, 0);
    for (const std::string& name : bulletin_names) {
        EXPECT_EQ(history.read(name), plain.read(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, HistoryBulletins,
                         ::testing::Values(SameBulletins{"AllTime", {}},
                                           SameBulletins{"AWeek", {"--since", "1993-03-05", "--until", "1993-03-11"}},
                                           SameBulletins{"SinceOnly", {"--since", "1993-03-20"}},
                                           SameBulletins{"NoCallInside", {"--since", "1994-01-01"}}),
                         [](const ::testing::TestParamInfo<SameBulletins>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST(History, JsonTellsWhatTheHistoryHolds) {
    TempDir dir;
    dir.write("callers.log", sample_log());
    const RunOutcome outcome = run_in(dir, {"-q", "--history", "history.db", "--json", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const Json json = Json::parse(outcome.out);
    EXPECT_EQ(json["callers"], 737);
    EXPECT_EQ(json["history"], Json::parse(R"({"calls":737,"first":"1993-03-01","last":"1993-03-21","logs":1})"));
}

// The page says the same of the history as the JSON.
TEST(History, ThePageTellsWhatTheHistoryHolds) {
    TempDir dir;
    dir.write("callers.log", sample_log());
    const RunOutcome outcome = run_in(dir, {"-q", "--history", "history.db", "--html", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_NE(outcome.out.find("<dt>History</dt><dd>737 calls<span>from 1 Mar 1993 to 21 Mar 1993, 1 log seen</span>"),
              std::string::npos);
    const RunOutcome plain = run_in(dir, {"-q", "--html", "-"});
    EXPECT_EQ(plain.out.find("<dt>History</dt>"), std::string::npos);
}

// The sysop's own queries: a day's row holds that day's calls, YYYY-MM-DD.
TEST(History, EachDayIsARowASysopCanSelect) {
    TempDir dir;
    dir.write("callers.log", dos_lines({"CALLER # 1  ANN", connection_line(14, 1, 2400, "03-15-93"),
                                        "        Executed door K (A Door)", "CALLER # 2  BOB",
                                        connection_line(21, 2, 9600, "03-15-93"), "CALLER # 3  CY",
                                        connection_line(9, 3, 300, "04-01-93")}));
    ASSERT_EQ(run_in(dir, {"-q", "--history", "history.db", "/G"}).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir.file("history.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string rows;
    const auto add_row = [](void* text, int columns, char** values, char** /*names*/) {
        for (int c = 0; c < columns; ++c) {
            *static_cast<std::string*>(text) += std::string(c == 0 ? "" : "|") + (values[c] ? values[c] : "NULL");
        }
        *static_cast<std::string*>(text) += "\n";
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, "SELECT day, calls, hour_14, hour_21, node_2, rate_300, door_k FROM days ORDER BY day",
                           add_row, &rows, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT hour, calls FROM hours WHERE calls > 0 ORDER BY hour", add_row, &rows, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(rows, "1993-03-15|2|1|1|1|0|1\n1993-04-01|1|0|0|0|1|0\n9|1\n14|1\n21|1\n");
}

// A sqlite3 session on a file, for the refused ones.
void sql(const std::string& path, const char* statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct Refused {
    const char* name;
    void (*make)(const TempDir& dir);
    const char* reason;
};

class HistoryRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(HistoryRefuses, AFileThatIsNotOurs) {
    TempDir dir;
    dir.write("callers.log", small_log());
    GetParam().make(dir);
    const std::string before = dir.read("history.db");
    const RunOutcome outcome = run_in(dir, {"-q", "--history", "history.db", "/G"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              std::string("tambrix: Error - Can't use the history (history.db: ") + GetParam().reason + ")\n");
    EXPECT_EQ(dir.read("history.db"), before);
    EXPECT_FALSE(dir.exists("general.bul"));
    EXPECT_FALSE(dir.exists("history.db-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryRefuses,
    ::testing::Values(
        Refused{"Text", [](const TempDir& dir) { dir.write("history.db", "CALLER # 1\r\nnot a database at all\r\n"); },
                "file is not a database"},
        Refused{"AnotherProgramsDatabase",
                [](const TempDir& dir) {
                    sql(dir.file("history.db"), "CREATE TABLE mail (id INTEGER); INSERT INTO mail VALUES (1);");
                },
                "is another program's database, not a history of tambrix"},
        Refused{"AnotherProgramsApplicationId",
                [](const TempDir& dir) {
                    sql(dir.file("history.db"), "PRAGMA application_id = 7; CREATE TABLE days (day TEXT);");
                },
                "is another program's database, not a history of tambrix"},
        Refused{"ANewerHistory",
                [](const TempDir& dir) {
                    ASSERT_EQ(run_in(dir, {"-q", "--history", "history.db", "/T"}).status, 0);
                    sql(dir.file("history.db"), "PRAGMA user_version = 2;");
                },
                "is a history of a newer tambrix (schema version 2, this one reads 1)"}),
    [](const ::testing::TestParamInfo<Refused>& case_info) { return std::string(case_info.param.name); });

// SQLite's journal is the history's name and "-journal": a name with no room for that in
// its folder is refused before anything is made.
TEST(History, ANameWithNoRoomForItsJournalIsRefusedAndNothingMade) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const std::string name(248, 'h');
    const RunOutcome outcome = run_in(dir, {"-q", "--history", name, "/G"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              "tambrix: Error - Can't use the history (" + name + ": " + name_too_long_reason() + ")\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"callers.log"}));
#ifndef _WIN32
    // One shorter, and the journal's name is as long as a name may be.
    EXPECT_EQ(run_in(dir, {"-q", "--history", std::string(247, 'h'), "/G"}).status, 0);
#endif
}

TEST(History, AnEmptyFileIsANewHistory) {
    TempDir dir;
    dir.write("callers.log", small_log());
    dir.write("history.db", "");
    const RunOutcome outcome = run_in(dir, {"-q", "--history", "history.db", "--json", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(Json::parse(outcome.out)["history"]["calls"], 2);
}

struct Usage {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* errors;
};

class HistoryCommandLine : public ::testing::TestWithParam<Usage> {};

TEST_P(HistoryCommandLine, IsRefusedBeforeReading) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, GetParam().arguments);
    EXPECT_EQ(outcome.status, GetParam().status);
    EXPECT_EQ(outcome.errors, GetParam().errors);
    EXPECT_FALSE(dir.exists("general.bul"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryCommandLine,
    ::testing::Values(Usage{"StandardInputWithoutHistory",
                            {"--log", "-", "/G"},
                            2,
                            "tambrix: '--log -' needs '--history'; try 'tambrix --help'\n"},
                      Usage{"TwoLogsWithoutHistory",
                            {"--log", "a.log", "--log", "callers.log", "/G"},
                            2,
                            "tambrix: more than one '--log' needs '--history'; try 'tambrix --help'\n"},
                      Usage{
                          "HistoryIsTheLog",
                          {"--history", "callers.log", "/G"},
                          2,
                          "tambrix: --history and the callers log name one file ('callers.log'); give each its own\n"},
                      Usage{"HistoryIsANamedLog",
                            {"--history=callers.log", "--log", "callers.log", "/G"},
                            2,
                            "tambrix: --history and --log name one file ('callers.log'); give each its own\n"},
                      Usage{"HistoryIsABulletin",
                            {"--history", "general.bul", "/G"},
                            2,
                            "tambrix: --history and /G name one file ('general.bul'); give each its own\n"},
                      Usage{"HistoryIsTheJson",
                            {"--history", "t.json", "--json", "t.json", "/G"},
                            2,
                            "tambrix: --history and --json name one file ('t.json'); give each its own\n"},
                      Usage{"NoLogAndANewHistory",
                            {"-q", "--history", "history.db", "--log", "gone.log", "/G"},
                            1,
                            "tambrix: gone.log: no such file; passed over\n"
                            "tambrix: Error - Can't open CALLERS.LOG (gone.log: no log could be read, and the history "
                            "holds no call)\n"},
                      // The folders are the plain run's: refused before the history opens.
                      Usage{"AnEmptyFolder",
                            {"-q", "--history", "history.db", "-C", "", "/G"},
                            1,
                            "tambrix: -C '': no such directory\n"},
                      Usage{"AnEmptyOutputFolder",
                            {"-q", "--history", "history.db", "-o", "", "/G"},
                            1,
                            "tambrix: -o '': no such directory\n"}),
    [](const ::testing::TestParamInfo<Usage>& case_info) { return std::string(case_info.param.name); });

// A plain run's one --log is the log's name.
TEST(History, APlainRunReadsTheLogItIsGiven) {
    TempDir dir;
    dir.write("other.log", small_log());
    ASSERT_EQ(run_in(dir, {"-q", "--log", "other.log", "--json", "-"}).status, 0);
    EXPECT_EQ(Json::parse(run_in(dir, {"-q", "--log", "other.log", "--json", "-"}).out)["callers"], 2);
}

// Once the history holds the board's calls, a night with no log yet still has its reports.
TEST(History, AMissingLogIsPassedOverWhenTheHistoryHoldsCalls) {
    TempDir dir;
    dir.write("callers.log", small_log());
    ASSERT_EQ(run_in(dir, {"-q", "--history", "history.db", "/G"}).status, 0);
    const RunOutcome outcome = run_in(dir, {"-q", "--history", "history.db", "--log", "callers.log.1", "--json", "-"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "tambrix: callers.log.1: no such file; passed over\n");
    EXPECT_EQ(Json::parse(outcome.out)["callers"], 2);
}

// The run with `input` as its standard input, and the history's files through `database`.
RunOutcome run_with_input(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& input,
                          DatabaseFiles* database = nullptr,
                          std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    RunOutcome outcome;
    NoPause pause;
    RecordingDisplay display;
    std::ostringstream errors;
    std::ostringstream out;
    std::istringstream in(input);
    const std::unique_ptr<Files> files = platform_files();
    RunEnv env{.screen = outcome.screen,
               .files = *files,
               .display = display,
               .pause = pause,
               .errors = errors,
               .directory = dir.path(),
               .out = &out,
               .in = &in,
               .database_files = database,
               .history_wait = wait};
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    outcome.status = run(views, env);
    outcome.errors = errors.str();
    outcome.out = out.str();
    return outcome;
}

// `text` as a gzip file of `members` members, one after the other, as a cat of .gz files.
void write_gzip(const TempDir& dir, const std::string& name, const std::string& text, int members = 1) {
    std::string bytes;
    const std::size_t part = text.size() / static_cast<std::size_t>(members) + 1;
    for (std::size_t from = 0; from < text.size(); from += part) {
        const std::string piece = text.substr(from, part);
        z_stream stream{};
        ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(deflateBound(&stream, piece.size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        out.resize(out.size() - stream.avail_out);
        deflateEnd(&stream);
        bytes += out;
    }
    dir.write(name, bytes);
}

std::uint64_t calls_in(const RunOutcome& outcome) {
    return Json::parse(outcome.out)["history"]["calls"].get<std::uint64_t>();
}

// The platform's files, counting the bytes read from logs.
// (Not MemoryFiles, whose bytes_read() counts so too: the history's tests run on Windows too.)
class CountingFiles final : public PlatformFiles {
public:
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        const ReadResult got = PlatformFiles::read_at(file, data, size, offset);
        read += got.count;
        return got;
    }
    std::size_t read = 0;
};

// `count` calls of one day each from the first of January 1991 on, of about 200 bytes each.
std::string calls_from(int first, int count) {
    std::vector<std::string> lines;
    for (int n = first; n < first + count; ++n) {
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-91", 1 + n / 28 % 12, 1 + n % 28);
        lines.push_back("CALLER # " + std::to_string(n) + "  A CALLER from DECATUR, IL");
        lines.push_back(connection_line(n % 24, n % 8, 2400, date));
        lines.emplace_back("        ANSI graphics");
        lines.emplace_back("        Executed door D (Word Duel)");
    }
    return dos_lines(lines);
}

// The platform's database files, for a test to make one call of them fail.
// (Not MemoryFiles: the history's database is written through DatabaseFiles, not Files.)
class PlatformDatabase : public DatabaseFiles {
public:
    Place find(FolderId folder, const std::string& name) override { return files_->find(folder, name); }
    void close_folder(FolderId folder) override { files_->close_folder(folder); }
    bool fits(FolderId folder, const std::string& name, SystemError& error) override {
        return files_->fits(folder, name, error);
    }
    FileId open(FolderId folder, const std::string& name, bool create, FileId like, SystemError& error) override {
        return files_->open(folder, name, create, like, error);
    }
    void close(FileId file) override { files_->close(file); }
    ReadResult read(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        return files_->read(file, data, size, offset);
    }
    bool write(FileId file, const char* data, std::size_t size, std::int64_t offset, SystemError& error) override {
        return files_->write(file, data, size, offset, error);
    }
    bool truncate(FileId file, std::int64_t size, SystemError& error) override {
        return files_->truncate(file, size, error);
    }
    bool sync(FileId file, SystemError& error) override { return files_->sync(file, error); }
    bool size(FileId file, std::int64_t& size, SystemError& error) override { return files_->size(file, size, error); }
    Locked lock(FileId file, LockKind kind, std::int64_t start, std::int64_t length) override {
        return files_->lock(file, kind, start, length);
    }
    bool locked_by_another(FileId file, std::int64_t start, std::int64_t length) override {
        return files_->locked_by_another(file, start, length);
    }
    bool remove(FolderId folder, const std::string& name, SystemError& error) override {
        return files_->remove(folder, name, error);
    }
    bool exists(FolderId folder, const std::string& name) override { return files_->exists(folder, name); }
    void sync_folder(FolderId folder) override { files_->sync_folder(folder); }

private:
    std::unique_ptr<DatabaseFiles> files_ = platform_database_files();
};

// The platform's database files, but the `at`-th write or sync fails as a full disk does.
class FullDisk final : public PlatformDatabase {
public:
    explicit FullDisk(int at) { countdown_.plan(static_cast<std::uint64_t>(at), test::Failure::transient, 0); }
    bool write(FileId file, const char* data, std::size_t size, std::int64_t offset, SystemError& error) override {
        return !fails(test::Call::write, error) && PlatformDatabase::write(file, data, size, offset, error);
    }
    bool sync(FileId file, SystemError& error) override {
        return !fails(test::Call::fsync, error) && PlatformDatabase::sync(file, error);
    }
    [[nodiscard]] bool failed() const { return failed_; }

private:
    bool fails(test::Call call, SystemError& error) {
        if (countdown_.count(call)) {
            error = disk_full();
            failed_ = true;
            return true;
        }
        return false;
    }
    test::Countdown countdown_;
    bool failed_ = false;
};

// The platform's database files, where another run holds the history's write lock for the
// next `refusals` tries to take it: a run that waits sees it given back then.
class HeldByAnother final : public PlatformDatabase {
public:
    explicit HeldByAnother(int refusals) : refusals_(refusals) {}
    Locked lock(FileId file, LockKind kind, std::int64_t start, std::int64_t length) override {
        if (kind == LockKind::write && refusals_ > 0) {
            --refusals_;
            ++refused_;
            return Locked::busy;
        }
        return PlatformDatabase::lock(file, kind, start, length);
    }
    [[nodiscard]] int refused() const { return refused_; }

private:
    int refusals_;
    int refused_ = 0;
};

// A disk that fills at any write of the transaction, or a sync that fails, leaves the
// history as it was before the run, or as it is after it, and says so.
TEST(HistoryFaults, AFullDiskAtAnyWriteLeavesTheHistoryBeforeOrAfterTheRun) {
    TempDir dir;
    const std::string old_calls = calls_from(0, 300);
    const std::string new_calls = calls_from(300, 300);
    dir.write("callers.log", old_calls);
    const std::vector<std::string> arguments{"-q", "--history", "history.db", "--json", "-"};
    ASSERT_EQ(calls_in(run_in(dir, arguments)), 300U);
    const std::string before = dir.read("history.db");
    dir.write("callers.log", old_calls + new_calls);
    bool finished = false;
    for (int at = 1; !finished && at < 400; ++at) {
        dir.write("history.db", before);
        FullDisk disk(at);
        const RunOutcome outcome = run_with_input(dir, arguments, "", &disk);
        finished = !disk.failed();
        if (!finished) {
            EXPECT_EQ(outcome.status, 1) << "at " << at;
            EXPECT_NE(outcome.errors.find("tambrix: Error - Can't "), std::string::npos) << outcome.errors;
        }
        // What a run now finds: the old calls, or all of them; never some.
        const RunOutcome after = run_in(dir, {"-q", "--history", "history.db", "--log", "none.log", "--json", "-"});
        ASSERT_EQ(after.status, 0) << after.errors;
        const std::uint64_t calls = calls_in(after);
        EXPECT_TRUE(calls == 300 || calls == 600) << calls << " calls after a failure at " << at;
        EXPECT_TRUE(!finished || calls == 600);
    }
    EXPECT_TRUE(finished);
}

// Two runs on one history take turns: one that finds it held waits for it, and one that
// waits in vain gives up, naming the file, and leaves it as it was.
TEST(HistoryLock, ARunWaitsForTheHistoryAndGivesUpNamingIt) {
    TempDir dir;
    dir.write("callers.log", calls_from(0, 3));
    const std::vector<std::string> arguments{"-q", "--history", "history.db", "--json", "-"};
    ASSERT_EQ(calls_in(run_in(dir, arguments)), 3U);
    const std::string before = dir.read("history.db");
    dir.write("callers.log", calls_from(0, 5));

    HeldByAnother held_for_ever(1'000'000);
    const RunOutcome given_up = run_with_input(dir, arguments, "", &held_for_ever, std::chrono::milliseconds(50));
    EXPECT_EQ(given_up.status, 1);
    EXPECT_GT(held_for_ever.refused(), 1) << "the run did not try again";
    EXPECT_NE(given_up.errors.find("(history.db: another run held it for 50 ms)"), std::string::npos)
        << given_up.errors;
    EXPECT_EQ(dir.read("history.db"), before);

    HeldByAnother given_back(3);
    const RunOutcome waited = run_with_input(dir, arguments, "", &given_back);
    EXPECT_EQ(given_back.refused(), 3);
    EXPECT_EQ(waited.status, 0) << waited.errors;
    EXPECT_EQ(calls_in(waited), 5U);
}

// A moment one thread waits for and another tells of.
class Moment {
public:
    void tell() {
        const std::lock_guard<std::mutex> hold(mutex_);
        come_ = true;
        told_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        told_.wait(hold, [this] { return come_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable told_;
    bool come_ = false;
};

// The platform's database files, telling of the first lock refused because another holds it.
class RefusedLock final : public PlatformDatabase {
public:
    Locked lock(FileId file, LockKind kind, std::int64_t start, std::int64_t length) override {
        const Locked got = PlatformDatabase::lock(file, kind, start, length);
        if (got == Locked::busy && !refused) {
            refused = true;
            moment.tell();
        }
        return got;
    }
    std::atomic<bool> refused = false;
    Moment moment;  // also told when the run ends
};

// The platform's files, but the first read of a log (the history's lock taken, its
// transaction begun) tells of itself and waits until the test lets it go.
class HeldRead final : public PlatformFiles {
public:
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        if (!reading) {
            reading = true;
            moment.tell();
            let_go.wait();
        }
        return PlatformFiles::read_at(file, data, size, offset);
    }
    std::atomic<bool> reading = false;
    Moment moment;  // also told when the run ends
    Moment let_go;
};

// SQLite's own files on the history's path (a sysop's sqlite3) and a run take turns, each
// way round, by the locks of the file itself.
TEST(HistoryLock, ARunAndSqlite3OnTheFileTakeTurns) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const std::vector<std::string> arguments{"-q", "--history", "history.db", "--json", "-"};
    ASSERT_EQ(calls_in(run_in(dir, arguments)), 2U);
    const std::string third = dos_lines({"CALLER # 3  CY", connection_line(9, 3, 300, "03-17-93")});
    dir.write("callers.log", small_log() + third);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("history.db").c_str(), &other), SQLITE_OK);
    // The run waits while sqlite3 writes.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    RefusedLock database;
    RunOutcome waited;
    std::thread first([&] {
        waited = run_with_input(dir, arguments, "", &database);
        database.moment.tell();
    });
    database.moment.wait();
    EXPECT_TRUE(database.refused);
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    first.join();
    EXPECT_EQ(waited.status, 0) << waited.errors;
    EXPECT_EQ(calls_in(waited), 3U);
    // sqlite3 finds the history locked while a run holds it, and has its turn after.
    dir.write("callers.log",
              small_log() + third + dos_lines({"CALLER # 4  DEE", connection_line(10, 4, 300, "03-17-93")}));
    HeldRead files;
    RunOutcome held;
    std::thread second([&] {
        held = run_in(dir, arguments, files);
        files.moment.tell();
    });
    files.moment.wait();
    EXPECT_TRUE(files.reading);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    files.let_go.tell();
    second.join();
    EXPECT_EQ(calls_in(held), 4U);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

#ifdef _WIN32
// Runs at once on one history, each with calls of its own, take turns: every run's calls are
// held once they are all done, none lost to another's transaction.
TEST(Binary, RunsAtOnceOnOneHistoryTakeTurns) {
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 4; ++run) {
        const std::string log = "part" + std::to_string(run) + ".log";
        dir.write(log, calls_from(run * 100, 100));
        runs.push_back({"-q", "--history", "history.db", "--log", log, "/G"});
    }
    for (const ProcessOutcome& run : run_binaries_at_once(dir, runs)) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(calls_in(run_in(dir, {"-q", "--history", "history.db", "--log", "none.log", "--json", "-"})), 400U);
    EXPECT_FALSE(dir.exists("history.db-journal"));
}

// A run ended as a crash ends it, while its journal stands (its transaction begun), leaves
// the history as it was before it or as it is after it, as sqlite3 on the file finds it.
TEST(Binary, ARunEndedInItsTransactionLeavesTheHistoryBeforeOrAfter) {
    TempDir dir;
    const std::string first = calls_from(0, 1000);
    const std::string all = first + calls_from(1000, 2000);
    dir.write("callers.log", first);
    const std::vector<std::string> arguments{"-q", "--history", "history.db", "/G"};
    ASSERT_EQ(run_binary(dir, arguments).status, 0);
    const std::string before = dir.read("history.db");
    dir.write("callers.log", all);
    int ended_while_writing = 0;
    for (int run = 0; run < 20 && ended_while_writing < 3; ++run) {
        // A journal the last one left that SQLite did not need (not yet begun) goes with it.
        std::remove(dir.file("history.db-journal").c_str());
        dir.write("history.db", before);
        bool ended = false;
        const ProcessOutcome outcome = run_binary_ended_when(
            dir, arguments, [&dir] { return dir.exists("history.db-journal"); }, ended);
        ended_while_writing += ended ? 1 : 0;
        EXPECT_TRUE(ended || outcome.status == 0) << outcome.err;
        std::string integrity;
        const std::int64_t calls = calls_held(dir.file("history.db"), integrity);
        EXPECT_EQ(integrity, "ok");
        // Ended an instant after its commit, a run has added its calls.
        EXPECT_TRUE(calls == 3000 || (ended && calls == 1000)) << calls << " calls after run " << run;
    }
    EXPECT_GT(ended_while_writing, 0);
    // Whatever journal the last run left, the next one takes the history up from there.
    EXPECT_EQ(run_binary(dir, arguments).status, 0);
    std::string integrity;
    EXPECT_EQ(calls_held(dir.file("history.db"), integrity), 3000);
}
#endif

// A nightly run reads the log's first call, to know the log, and what follows its
// checkpoint: never the part before it, however long the log is.
TEST(HistoryCheckpoints, ANightlyRunReadsOnlyWhatIsNew) {
    TempDir dir;
    const std::string old_calls = calls_from(0, 20000);
    const std::string new_calls = calls_from(20000, 10);
    dir.write("callers.log", old_calls);
    const std::vector<std::string> nightly{"-q", "--history", "history.db", "--json", "-"};
    ASSERT_EQ(calls_in(run_in(dir, nightly)), 20000U);
    dir.write("callers.log", old_calls + new_calls);
    CountingFiles files;
    const RunOutcome outcome = run_in(dir, nightly, files);
    EXPECT_EQ(calls_in(outcome), 20010U);
    ASSERT_GT(old_calls.size(), 4 * CallersLog::default_block_size);
    EXPECT_LE(files.read, 2 * CallersLog::default_block_size + 2);
    // A log that no longer holds at its checkpoint what the last run saw there is read whole:
    // the edited call counts again, as the manual says, and no other does.
    std::string edited = old_calls + new_calls;
    edited.replace(edited.rfind("CALLER # 20009"), 14, "CALLER # 99999");
    dir.write("callers.log", edited);
    CountingFiles whole;
    EXPECT_EQ(calls_in(run_in(dir, nightly, whole)), 20011U);
    EXPECT_GE(whole.read, edited.size());
}

struct Steps {
    const char* name;
    // Each run: the files as they stand then, and the logs it is given in order.
    std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::vector<std::string>>> runs;
    // The calls the history holds after the last, each as a log of its own.
    std::vector<std::string> held;
};

class HistoryForms : public ::testing::TestWithParam<Steps> {};

TEST_P(HistoryForms, EachCallCountsOnce) {
    TempDir dir;
    RunOutcome outcome;
    for (const auto& [files, logs] : GetParam().runs) {
        for (const auto& [name, text] : files) {
            dir.write(name, text);
        }
        std::vector<std::string> arguments{"-q", "--history", "history.db", "--json", "-"};
        for (const std::string& log : logs) {
            arguments.insert(arguments.end(), {"--log", log});
        }
        outcome = run_in(dir, arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
    }
    Tallies plain;
    for (const std::string& call : GetParam().held) {
        count_plainly(call, plain);
    }
    EXPECT_EQ(calls_in(outcome), GetParam().held.size());
    EXPECT_EQ(json_counts(outcome.out), tally_counts(plain));
}

const std::string ann =
    dos_lines({"CALLER # 1  ANN", connection_line(14, 1, 2400, "03-15-93"), "        ANSI graphics"});
const std::string bob = dos_lines({"CALLER # 2  BOB", connection_line(15, 2, 2400, "03-15-93")});
const std::string cy = dos_lines({"CALLER # 3  CY", connection_line(16, 3, 2400, "03-15-93")});
const std::string cy_cut = cy.substr(0, cy.find("Node"));

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryForms,
    ::testing::Values(
        // A call cut short in an older copy fed after the log that has it whole.
        Steps{"OlderCopyAfter",
              {{{{"callers.log", ann + cy_cut}}, {"callers.log"}},
               {{{"copy.log", ann + cy_cut}, {"callers.log", ann + cy + bob}}, {"callers.log", "copy.log"}}},
              {ann, cy, bob}},
        // "CALLER # 1" cut in its number begins other calls than the one it was.
        Steps{"CutHeaderNumber",
              {{{{"callers.log", bob + "CALLER # 1"}}, {"callers.log"}},
               {{{"other.log", dos_lines({"CALLER # 10  DEE", connection_line(9, 1, 2400, "03-16-93")})}},
                {"other.log"}}},
              {bob, "CALLER # 1", dos_lines({"CALLER # 10  DEE", connection_line(9, 1, 2400, "03-16-93")})}},
        // A record with the same lines as one before the checkpoint is a call of its own.
        Steps{"TwinAfterCheckpoint",
              {{{{"callers.log", ann + bob + cy}}, {"callers.log"}},
               {{{"callers.log", ann + bob + cy + bob}}, {"callers.log"}}},
              {ann, bob, cy, bob}},
        // The first call of a log seen cut in its header, then whole: a later call cut at
        // the same bytes is another call, not the cut form again.
        Steps{"CutFirstCallThenALaterOneCutAlike",
              {{{{"callers.log", "CALLER # 1"}}, {"callers.log"}},
               {{{"callers.log", ann}}, {"callers.log"}},
               {{{"callers.log", ann + "CALLER # 1"}}, {"callers.log"}}},
              {ann, "CALLER # 1"}},
        // An older copy whose only call is the log's first: that call, not the fuller form of
        // the log's last call, which is cut where the first one's header goes on alike.
        Steps{"OlderCopyBesideALastCallCutAlike",
              {{{{"callers.log", ann}}, {"callers.log"}},
               {{{"callers.log", ann + "CALLER # 1  "}, {"copy.log", ann}}, {"callers.log", "copy.log"}}},
              {ann, "CALLER # 1  "}},
        // A header begun when a run came reads as a line of the call before; the next run
        // sees that call shorter, and then its twin, a call of its own.
        Steps{"HeaderBegunThenATwin",
              {{{{"callers.log", bob + "CA"}}, {"callers.log"}}, {{{"callers.log", bob + bob}}, {"callers.log"}}},
              {bob, bob}},
        // The log's first call seen before its last lines, then whole with its twin after it.
        Steps{"GrownFirstCallThenATwin",
              {{{{"callers.log", bob}}, {"callers.log"}},
               {{{"callers.log",
                  bob + dos_lines({"        ANSI graphics"}) + bob + dos_lines({"        ANSI graphics"})}},
                {"callers.log"}}},
              {bob + dos_lines({"        ANSI graphics"}), bob + dos_lines({"        ANSI graphics"})}},
        // Trimmed from the top to a twin of its first call.
        Steps{"TrimmedToATwinOfTheFirst",
              {{{{"callers.log", ann + bob + ann + cy}}, {"callers.log"}},
               {{{"callers.log", ann + cy}}, {"callers.log"}}},
              {ann, bob, ann, cy}},
        // Trimmed from the top to a call whose header the log's last call, cut, begins like.
        Steps{"TrimmedToACallTheLastOneBeginsLike",
              {{{{"callers.log", bob + ann + "CALLER # 1  "}}, {"callers.log"}},
               {{{"callers.log", ann + "CALLER # 1  "}}, {"callers.log"}}},
              {bob, ann, "CALLER # 1  "}},
        // Trimmed from the top to a call held with a header begun after it ("CA"): the call
        // after it is the one held, not a new one.
        Steps{"TrimmedToACallSeenWithAHeaderBegun",
              {{{{"callers.log", bob + ann + "CA"}}, {"callers.log"}},
               {{{"callers.log", bob + ann + cy}}, {"callers.log"}},
               {{{"callers.log", ann + cy}}, {"callers.log"}}},
              {bob, ann, cy}},
        // Trimmed from the top to a call whose twin, cut before its last line, ends the log.
        Steps{"TrimmedToATwinOfTheOpenCall",
              {{{{"callers.log", bob + ann + ann.substr(0, ann.find("        ANSI"))}}, {"callers.log"}},
               {{{"callers.log", ann + ann.substr(0, ann.find("        ANSI"))}}, {"callers.log"}}},
              {bob, ann, ann.substr(0, ann.find("        ANSI"))}},
        // Trimmed from the top to the second of twins, then read again from its checkpoint.
        Steps{"TrimmedToTwinsReadAgain",
              {{{{"callers.log", bob + bob + "CALLER # 3"}}, {"callers.log"}},
               {{{"callers.log", bob + "CALLER # 3"}}, {"callers.log"}},
               {{}, {"callers.log"}}},
              {bob, bob, "CALLER # 3"}},
        // A header begun after a log's head ("CALL") gave the call after the head the key of
        // that longer form; a twin of it after the checkpoint is still a call of its own.
        Steps{"HeadHeaderBegunTwinAfterCheckpoint",
              {{{{"callers.log", dos_lines({"        Logged off"}) + "CALL"}}, {"callers.log"}},
               {{{"callers.log", dos_lines({"        Logged off"}) + bob + cy}}, {"callers.log"}},
               {{{"callers.log", dos_lines({"        Logged off"}) + bob + cy + bob}}, {"callers.log"}}},
              {bob, cy, bob}},
        // Twins read again, in an older copy: each stays the call its chain of keys makes it.
        Steps{"TwinsReadAgain",
              {{{{"callers.log", bob + bob + bob + ann}}, {"callers.log"}},
               {{{"copy.log", bob + bob + bob}}, {"copy.log"}}},
              {bob, bob, bob, ann}},
        // A twin of the log's first call after the checkpoint is a call of its own too.
        Steps{"TwinOfTheFirstAfterCheckpoint",
              {{{{"callers.log", ann + bob + cy}}, {"callers.log"}},
               {{{"callers.log", ann + bob + cy + ann}}, {"callers.log"}}},
              {ann, bob, cy, ann}}),
    [](const ::testing::TestParamInfo<Steps>& case_info) { return std::string(case_info.param.name); });

// logrotate's compress and a board's log on standard input are read as any log: each call
// once, whichever way it came.
TEST(HistoryLogs, AGzipLogAndStandardInputAreReadAsAnyLog) {
    TempDir dir;
    const std::string log = sample_log();
    const std::string first = log.substr(0, log.find("CALLER # 10400"));
    write_gzip(dir, "callers.log.1.gz", first, 3);
    dir.write("callers.log", log.substr(first.size()));
    const std::vector<std::string> nightly{"-q",    "--history",   "history.db", "--log", "callers.log.1.gz",
                                           "--log", "callers.log", "--json",     "-"};
    const RunOutcome outcome = run_in(dir, nightly);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(calls_in(outcome), 737U);
    EXPECT_EQ(calls_in(run_in(dir, nightly)), 737U);
    // The whole log again on standard input adds nothing; a new call on it is added.
    const std::vector<std::string> piped{"-q", "--history", "history.db", "--log", "-", "--json", "-"};
    EXPECT_EQ(calls_in(run_with_input(dir, piped, log)), 737U);
    const std::string more = dos_lines({"CALLER # 20000  NEW", connection_line(1, 1, 2400, "03-22-93")});
    EXPECT_EQ(calls_in(run_with_input(dir, piped, log + more)), 738U);
}

TEST(HistoryLogs, AGzipFileCutShortFailsAndLeavesTheHistoryAsItWas) {
    TempDir dir;
    write_gzip(dir, "whole.gz", sample_log());
    const std::string whole = dir.read("whole.gz");
    dir.write("cut.gz", whole.substr(0, whole.size() / 2));
    const RunOutcome outcome = run_in(dir, {"-q", "--history", "history.db", "--log", "cut.gz", "/G"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "tambrix: Error - Can't read CALLERS.LOG (cut.gz: not a gzip file, or cut short)\n");
    const RunOutcome after = run_in(dir, {"-q", "--history", "history.db", "--log", "whole.gz", "--json", "-"});
    EXPECT_EQ(calls_in(after), 737U);
}

TEST(HistoryLogs, APlainRunRefusesAGzipLog) {
    TempDir dir;
    write_gzip(dir, "callers.log.1.gz", sample_log());
    const RunOutcome outcome = run_in(dir, {"--log", "callers.log.1.gz", "/G"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.errors,
              "tambrix: '--log callers.log.1.gz' is compressed (gzip); reading it needs '--history'; "
              "try 'tambrix --help'\n");
}

// A call that logrotate cut in two: its header and connection lines end the rotated log, and
// the rest of it (the lines before the new log's first header line) begins the new one.
const std::string cut_header = dos_lines({"CALLER # 1  A CALLER from DECATUR, IL"});
const std::string cut_connection = dos_lines({connection_line(10, 1, 2400, "03-12-93")});
const std::string cut_ansi = dos_lines({"        ANSI graphics"});
const std::string cut_others =
    dos_lines({"        Bulletin no. 02 read", "        Executed door C (Word Duel)", "        Logged off at 10:30"});

struct CutRun {
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::vector<std::string> logs;                           // --log, in this order
};

// What a history holds of the call: callers, ANSI lines, reads of bulletin 2, runs of door
// C and calls at 10 o'clock, in the window from its month on and all-time.
struct CutCounts {
    std::uint64_t callers, ansi, bulletin_2, door_c, at_10;
};

struct CutCall {
    const char* name;
    std::vector<CutRun> runs;
    CutCounts window;
    CutCounts all_time;

    friend void PrintTo(const CutCall& cut, std::ostream* out) { *out << cut.name; }
};

class HistoryCuts : public ::testing::TestWithParam<CutCall> {};

TEST_P(HistoryCuts, CountOnceInTheirDay) {
    TempDir dir;
    for (const CutRun& run : GetParam().runs) {
        for (const auto& [name, text] : run.files) {
            dir.write(name, text);
        }
        std::vector<std::string> arguments{"-q", "--history", "history.db", "/G"};
        for (const std::string& log : run.logs) {
            arguments.insert(arguments.end(), {"--log", log});
        }
        const RunOutcome outcome = run_in(dir, arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
    }
    const auto counts = [&](std::vector<std::string> window) {
        std::vector<std::string> arguments{"-q", "--history", "history.db", "--log", "none.log", "--json", "-"};
        arguments.insert(arguments.end(), window.begin(), window.end());
        const RunOutcome outcome = run_in(dir, arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        const Json json = Json::parse(outcome.out);
        return std::vector<std::uint64_t>{json["callers"], json["ansi"], json["bulletins"][2], json["doors"]["C"],
                                          json["hours"][10]};
    };
    const auto wanted = [](const CutCounts& c) {
        return std::vector<std::uint64_t>{c.callers, c.ansi, c.bulletin_2, c.door_c, c.at_10};
    };
    EXPECT_EQ(counts({"--since", "1993-03-01"}), wanted(GetParam().window))
        << "callers, ansi, bulletin 2, door C, 10 o'clock from 1993-03-01 on";
    EXPECT_EQ(counts({}), wanted(GetParam().all_time)) << "callers, ansi, bulletin 2, door C, 10 o'clock all-time";
}

const std::string cut_start = cut_header + cut_connection;
const std::string cut_rest = cut_ansi + cut_others;
const std::string next_header = dos_lines({"CALLER # 2  A CALLER from DECATUR, IL"});
const std::string next_call = next_header + dos_lines({connection_line(11, 2, 2400, "03-13-93")});

INSTANTIATE_TEST_SUITE_P(
    Cut, HistoryCuts,
    ::testing::Values(
        CutCall{"OneRun", {{{{"l1", cut_start}, {"l2", cut_rest}}, {"l1", "l2"}}}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
        // The nightly runs: the first sees the call begun; logrotate moves the log; the
        // next sees the rotated log unchanged and the new one.
        CutCall{"NightlyRuns",
                {{{{"callers.log", cut_start}}, {"callers.log"}},
                 {{{"callers.log.1", cut_start}, {"callers.log", cut_rest}}, {"callers.log.1", "callers.log"}}},
                {1, 1, 1, 1, 1},
                {1, 1, 1, 1, 1}},
        // Only the connection line tells the call's day and hour.
        CutCall{"AfterItsHeaderLine",
                {{{{"l1", cut_header}, {"l2", cut_connection + cut_rest}}, {"l1", "l2"}}},
                {1, 1, 1, 1, 1},
                {1, 1, 1, 1, 1}},
        // The new log seen while the board still writes the call, then whole, then alone.
        CutCall{"RestGrowsThenAlone",
                {{{{"l1", cut_start}, {"l2", cut_ansi}}, {"l1", "l2"}},
                 {{{"l2", cut_rest}}, {"l1", "l2"}},
                 {{}, {"l2"}},
                 {{{"l2", cut_rest + next_call}}, {"l2"}}},
                {2, 1, 1, 1, 1},
                {2, 1, 1, 1, 1}},
        CutCall{"NewLogTwiceAndACopy",
                {{{{"l1", cut_start}, {"l2", cut_rest}, {"copy", cut_rest}}, {"l1", "l2", "l2", "copy"}},
                 {{}, {"l1", "l2", "copy"}}},
                {1, 1, 1, 1, 1},
                {1, 1, 1, 1, 1}},
        // A rest that is all of its log may still grow there: a rest after it stays a
        // record of its own, without a date.
        CutCall{"Twice",
                {{{{"l1", cut_start}, {"l2", cut_ansi}, {"l3", cut_others}}, {"l1", "l2", "l3"}}},
                {1, 1, 0, 0, 1},
                {1, 1, 1, 1, 1}},
        // A rest read first without the log before it is a call of its own, without a
        // date, until a run reads the two in their order.
        CutCall{"RestSeenFirstAlone",
                {{{{"l2", cut_rest}}, {"l2"}}, {{{"l1", cut_start}}, {"l1"}}},
                {1, 0, 0, 0, 1},
                {1, 1, 1, 1, 1}},
        CutCall{"RestAloneThenInOrder",
                {{{{"l2", cut_rest}}, {"l2"}}, {{{"l1", cut_start}}, {"l1", "l2"}}},
                {1, 1, 1, 1, 1},
                {1, 1, 1, 1, 1}},
        CutCall{"NewLogNamedFirst",
                {{{{"l1", cut_start}, {"l2", cut_rest}}, {"l2", "l1"}}},
                {1, 0, 0, 0, 1},
                {1, 1, 1, 1, 1}},
        // The current log named before the rotated one: the rotated log's rest follows
        // the header that the board is still writing, until that grows; then the header
        // and its connection line are one call, and the rest follows it, as named.
        CutCall{"CurrentLogNamedFirst",
                {{{{"current", next_header}, {"rotated", cut_rest}}, {"current", "rotated"}},
                 {{{"current", next_call}}, {"current", "rotated"}}},
                {1, 1, 1, 1, 0},
                {1, 1, 1, 1, 0}},
        CutCall{"AMissingLogBetween",
                {{{{"l1", cut_start}, {"l2", cut_rest}}, {"l1", "missing", "l2"}}},
                {1, 0, 0, 0, 1},
                {1, 1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<CutCall>& case_info) { return std::string(case_info.param.name); });

// The fault as it was found: windowed, the cut call's lines were in no day.
TEST(HistoryCuts, TheRotatedLogAndTheNewOneCountAsTheTwoJoined) {
    TempDir dir;
    dir.write("l1", "CALLER # 1  A\r\n  10:00  03-12-93  Node number 1  @ 2400 baud\r\n");
    dir.write("l2",
              "        ANSI graphics\r\n        Bulletin no. 02 read\r\n        Executed door C (X)\r\n"
              "        Logged off at 10:30\r\n");
    dir.write("both", dir.read("l1") + dir.read("l2"));
    const RunOutcome history =
        run_in(dir, {"-q", "--history=h.db", "--log=l1", "--log=l2", "--since=1993-03-01", "--json=-", "/G"});
    const RunOutcome plain = run_in(dir, {"-q", "--log=both", "--since=1993-03-01", "--json=-", "/G"});
    ASSERT_EQ(history.status, 0) << history.errors;
    ASSERT_EQ(plain.status, 0) << plain.errors;
    for (const RunOutcome* outcome : {&history, &plain}) {
        const Json json = Json::parse(outcome->out);
        EXPECT_EQ(json["ansi"], 1);
        EXPECT_EQ(json["bulletins"][2], 1);
        EXPECT_EQ(json["doors"]["C"], 1);
    }
}

}  // namespace

}  // namespace tambrix::test
