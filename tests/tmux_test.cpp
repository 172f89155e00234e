// The real binary in a real terminal: a tmux pane, read back after and during the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "harness.h"
#include "screen/cp437.h"
#include "screen/text_screen.h"

namespace tambrix::test {
namespace {

using namespace std::chrono_literals;

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a program found on PATH without a shell, so that no argument needs quoting.
CommandResult run_command(const std::vector<std::string>& argv) {
    // Run from inside tmux, the tests must still start a server of their own.
    const Finished done = run_child(".", Launch::program(argv).without_variable("TMUX").without_variable("TMUX_PANE"));
    return {.status = done.status, .out = done.out};
}

bool tmux_available() {
    return run_command({"tmux", "-V"}).status == 0;
}

bool locale_available(const char* name) {
    const locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (locale == nullptr) {
        return false;
    }
    freelocale(locale);
    return true;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The banner box's top edge as a UTF-8 terminal shows it: 0xD6, 38 x 0xC4, 0xB7.
std::string banner_top_edge() {
    std::string line = "                \u2553";
    for (int i = 0; i < 38; ++i) {
        line += "\u2500";
    }
    return line + "\u2556";
}

std::string right_trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the pane holds: its history and visible lines, and its cursor.
struct Pane {
    std::vector<std::string> lines;  // history first, then the visible rows; trailing blanks dropped
    int history = 0;
    int width = 0;
    int height = 0;
    bool cursor_visible = false;
    int cursor_x = 0;  // from 0
    int cursor_y = 0;  // from 0, in the visible rows
    [[nodiscard]] int cursor_line() const { return history + cursor_y; }
    // Visible row y (from 1).
    [[nodiscard]] std::string row(int y) const {
        const auto index = static_cast<std::size_t>(history + y - 1);
        return index < lines.size() ? lines[index] : std::string();
    }
};

// A tmux server of the test's own, running one command in a pane of a given size. The
// command's end is signalled by a pane title that the wrapper sets once the program is gone:
// the terminal carries it after all the program's output.
class TmuxPane {
public:
    TmuxPane(int columns, int rows, const TempDir& work, const std::vector<std::string>& command)
        : socket_(control_.file("tmux")) {
        static const std::string wrapper =
            "cd \"$1\" || exit 1\n"
            "control=$2\n"
            "shift 2\n"
            "sh -c 'echo $$ > \"$0/pid.new\" && mv \"$0/pid.new\" \"$0/pid\" && exec \"$@\"' \"$control\" \"$@\"\n"
            "printf '\\033]2;ended %s\\033\\\\' \"$?\"\n"
            "exec sleep 600\n";
        std::vector<std::string> argv{
            "new-session", "-d", "-x",        std::to_string(columns), "-y", std::to_string(rows), "/bin/sh", "-c",
            wrapper,       "sh", work.path(), control_.path()};
        argv.insert(argv.end(), command.begin(), command.end());
        started_ = tmux(argv).status == 0;
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    ~TmuxPane() { tmux({"kill-server"}); }

    [[nodiscard]] bool started() const { return started_; }

    // The program's exit status (128 + the signal when one ended it), once it has ended.
    [[nodiscard]] std::optional<int> ended() {
        const std::string title = display("#{pane_title}");
        if (!title.starts_with("ended ")) {
            return std::nullopt;
        }
        return std::atoi(title.c_str() + 6);
    }

    std::optional<int> wait_for_end(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto status = ended()) {
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Polls the visible rows until `seen` holds for them; false when the program ended first
    // or the time ran out.
    template <typename Seen>
    bool wait_while_running(Seen seen, std::chrono::seconds limit, Pane& pane) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const bool running = !ended();
            pane = capture();
            if (!running) {
                return false;
            }
            if (seen(pane)) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    Pane capture() {
        Pane pane;
        pane.lines = split_lines(tmux({"capture-pane", "-p", "-S", "-", "-E", "-"}).out);
        for (auto& line : pane.lines) {
            line = right_trimmed(line);
        }
        std::istringstream numbers(
            display("#{history_size} #{pane_width} #{pane_height} #{cursor_flag} #{cursor_x} #{cursor_y}"));
        int visible = 0;
        numbers >> pane.history >> pane.width >> pane.height >> visible >> pane.cursor_x >> pane.cursor_y;
        pane.cursor_visible = visible == 1;
        return pane;
    }

    // Keys typed into the pane, in tmux's names ("C-z", "Enter") or as text.
    void type(const std::vector<std::string>& keys) const {
        std::vector<std::string> arguments{"send-keys"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        tmux(arguments);
    }

    void resize(int columns, int rows) const {
        tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    // The program's process id, once its wrapper has written it.
    [[nodiscard]] pid_t program_pid() const {
        std::ifstream in(control_.file("pid"));
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

private:
    CommandResult tmux(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"tmux", "-S", socket_, "-f", "/dev/null", "-u"});
        return run_command(arguments);
    }
    std::string display(const std::string& format) const {
        std::string out = tmux({"display-message", "-p", format}).out;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    TempDir control_;     // the wrapper's notes and the server's socket, apart from the program's files
    std::string socket_;  // in a directory of the test's own: no other test can meet this server
    bool started_ = false;
};

std::string glyphs_of(const TextScreen& screen, int y, int columns, bool utf8) {
    std::string text;
    for (int x = 1; x <= std::min(columns, screen_columns); ++x) {
        const unsigned char cell = screen.at(x, y);
        text += utf8 ? std::string(cp437_to_utf8(cell)) : std::string(1, cp437_to_ascii(cell));
    }
    return right_trimmed(text);
}

// The final screen as the pane must show it: its rows in the pane's top-left cells (the rows
// above the last one with something on it, or all 25 for the plain dump), then the lines
// standard error added, then the cursor, visible, at the start of the next line, the page
// having scrolled up only as far as these lines needed.
// `first` becomes the index of the screen's row 1 among the pane's lines.
void expect_pane_shows(const Pane& pane, const TextScreen& screen, bool utf8, bool every_row,
                       const std::vector<std::string>& after, int& first) {
    std::vector<std::string> expected;
    for (int y = 1; y <= std::min(screen_rows, pane.height); ++y) {
        expected.push_back(glyphs_of(screen, y, pane.width, utf8));
    }
    if (!every_row) {
        while (!expected.empty() && expected.back().empty()) {
            expected.pop_back();
        }
    }
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_TRUE(pane.cursor_visible);
    EXPECT_EQ(pane.cursor_x, 0);
    EXPECT_EQ(pane.cursor_y, std::min(pane.height - 1, static_cast<int>(expected.size())));
    first = pane.cursor_line() - static_cast<int>(expected.size());
    ASSERT_GE(first, 0);
    ASSERT_LT(pane.cursor_line(), static_cast<int>(pane.lines.size()));
    const std::vector<std::string> shown(pane.lines.begin() + first, pane.lines.begin() + pane.cursor_line());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(pane.lines[static_cast<std::size_t>(pane.cursor_line())], "");
}

class Tmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) {
            GTEST_SKIP() << "tmux is not installed, so the live terminal is not tried in a real one "
                            "(scripts/install-deps.sh installs it)";
        }
        if (!locale_available("C.UTF-8")) {
            GTEST_SKIP() << "the C.UTF-8 locale is missing, so a UTF-8 terminal cannot be tried";
        }
    }
};

struct PaneCase {
    const char* name;
    std::vector<std::string> arguments;
    bool with_log;
    int columns;
    int rows;
    const char* locale;
    const char* term;  // nullptr: the one tmux sets
    // Stated facts: a screen row and the text the pane shows for it.
    std::vector<std::pair<int, std::string>> facts;
    std::vector<std::string> errors;  // the lines standard error adds under the page
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const PaneCase& pane_case, std::ostream* out) {
    *out << pane_case.name;
}

class TmuxRuns : public Tmux, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(TmuxRuns, PaneShowsTheFinalScreenAndCursorBelow) {
    const PaneCase& run_case = GetParam();
    TempDir work;
    TempDir reference;
    if (run_case.with_log) {
        const std::string log = read_file(TAMBRIX_SOURCE_DIR "/examples/callers.log");
        work.write("callers.log", log);
        reference.write("callers.log", log);
    }
    std::vector<std::string> command{"env", std::string("LC_ALL=") + run_case.locale};
    if (run_case.term != nullptr) {
        command.push_back(std::string("TERM=") + run_case.term);
    }
    command = command_line(command, run_case.arguments);

    TmuxPane tmux(run_case.columns, run_case.rows, work, command);
    ASSERT_TRUE(tmux.started());
    const std::optional<int> status = tmux.wait_for_end(120s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    const Pane pane = tmux.capture();
    ASSERT_EQ(pane.width, run_case.columns);
    ASSERT_EQ(pane.height, run_case.rows);

    // The same run in-process: the screen the pane must show, and the files it must leave.
    const RunOutcome expected = run_in(reference, run_case.arguments);
    EXPECT_EQ(*status, expected.status);
    // A locale the system does not have leaves the program in ASCII, whatever its name says.
    const bool utf8 = std::string_view(run_case.locale).ends_with("UTF-8") && locale_available(run_case.locale);
    const bool plain = run_case.term != nullptr;
    int first = -1;
    expect_pane_shows(pane, expected.screen, utf8, plain, run_case.errors, first);
    ASSERT_GE(first, 0);
    for (const auto& [row, text] : run_case.facts) {
        const auto index = static_cast<std::size_t>(first + row - 1);
        ASSERT_LT(index, pane.lines.size());
        EXPECT_EQ(pane.lines[index], text) << "screen row " << row;
    }
    EXPECT_EQ(work.entries(), reference.entries());
    for (const std::string& name : reference.entries()) {
        EXPECT_EQ(work.read(name), reference.read(name)) << name;
    }
}

const std::string door_labels = "Door     A B C D E F H I J K L M N O P R S T U V W";

INSTANTIATE_TEST_SUITE_P(
    Tmux, TmuxRuns,
    ::testing::Values(
        // Scrolled up one row: the box on rows 2 to 11, the usage on rows 14 to 24.
        PaneCase{"Usage",
                 {},
                 false,
                 80,
                 25,
                 "C.UTF-8",
                 nullptr,
                 {{2, banner_top_edge()},
                  {14, "Usage : TAMBRIX <options>     where options are"},
                  {24, "with a header of 'The Glimmerdowns BBS'."}},
                 {}},
        PaneCase{"NoLog",
                 {"/G", "/T"},
                 false,
                 80,
                 25,
                 "C.UTF-8",
                 nullptr,
                 {{24, "Error - Can't open CALLERS.LOG"}},
                 {"tambrix: Error - Can't open CALLERS.LOG (callers.log: No such file or directory)"}},
        PaneCase{"AllPages",
                 {"/G", "/T", "/B", "/D"},
                 true,
                 80,
                 25,
                 "C.UTF-8",
                 nullptr,
                 {{4, "                            Frequency of door usage"}, {20, door_labels}},
                 {}},
        // Clipped to what fits; the files are those of a full-size run.
        PaneCase{"AllPagesSmallTerminal",
                 {"/G", "/T", "/B", "/D"},
                 true,
                 40,
                 10,
                 "C.UTF-8",
                 nullptr,
                 {{4, "                            Frequency of"}},
                 {}},
        PaneCase{"UsageWithoutUtf8",
                 {},
                 false,
                 80,
                 25,
                 "C",
                 nullptr,
                 {{2, "                +" + std::string(38, '-') + "+"},
                  {3, "                |   KZ Callers Statistics Displayer    |"}},
                 {}},
        PaneCase{"UsageInAnUnknownLocale",
                 {},
                 false,
                 80,
                 25,
                 "xx_YY.UTF-8",
                 nullptr,
                 {{2, "                +" + std::string(38, '-') + "+"},
                  {3, "                |   KZ Callers Statistics Displayer    |"}},
                 {}},
        // A dumb terminal gets what a pipe gets: the final screen as 25 lines of text.
        PaneCase{"DumbTerminal", {"/G", "/T", "/B", "/D"}, true, 80, 25, "C.UTF-8", "dumb", {{20, door_labels}}, {}}),
    [](const ::testing::TestParamInfo<PaneCase>& case_info) { return case_info.param.name; });

// A log of some hundred megabytes: its one pass takes long enough to be watched.
void write_large_log(const TempDir& dir) {
    const std::string sample = read_file(TAMBRIX_SOURCE_DIR "/examples/callers.log");
    std::string block;
    while (block.size() < (16U << 20)) {
        block += sample;
    }
    std::ofstream out(dir.file("callers.log"), std::ios::binary);
    for (int i = 0; i < 20; ++i) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

bool shows_banner(const Pane& pane) {
    return pane.row(4).find("KZ Callers Statistics Displayer") != std::string::npos;
}

bool shows_time_status(const Pane& pane) {
    return pane.row(23).starts_with("Scanning for time statistics...");
}

TEST_F(Tmux, BannerAndStatusMessageAreOnTheTerminalWhileTheyLast) {
    TempDir work;
    write_large_log(work);
    // The pass of an optimised build takes some 50 ms; at the lowest priority it lasts long
    // enough to be seen on a busy machine too, where the reads of the pane are slow. The pane
    // is a session of its own, so with the scheduler's autogroups its nice value counts for
    // nothing against other sessions: the autogroup's is lowered too.
    TmuxPane tmux(
        80, 25, work,
        in_shell("echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 env LC_ALL=C.UTF-8 \"$0\" \"$@\" /T"));
    ASSERT_TRUE(tmux.started());
    Pane pane;
    ASSERT_TRUE(tmux.wait_while_running(shows_banner, 60s, pane)) << "no banner while the program ran";
    EXPECT_FALSE(pane.cursor_visible);
    EXPECT_EQ(pane.row(3), banner_top_edge());
    ASSERT_TRUE(tmux.wait_while_running(shows_time_status, 60s, pane)) << "no status message while the log was read";
    // Nothing clears the banner until the pass is over.
    EXPECT_TRUE(shows_banner(pane));
    EXPECT_FALSE(pane.cursor_visible);
    // All that had to be seen while the pass lasted was seen: on a starved machine the lowest
    // priority could hold the rest of the run back for minutes, so it gets its share again
    // (where the test may give it; else the wait serves, within the test's 300 s).
    if (const pid_t pid = tmux.program_pid(); pid > 0) {
        static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 0));
        std::ofstream("/proc/" + std::to_string(pid) + "/autogroup") << "0\n";
    }
    EXPECT_EQ(tmux.wait_for_end(170s), std::optional<int>(0));
    const Pane after = tmux.capture();
    EXPECT_TRUE(after.cursor_visible);
    EXPECT_EQ(work.read("time.bul").size(), 1600U);
}

TEST_F(Tmux, InterruptDuringThePauseGivesTheCursorBackAndLeavesNoFile) {
    TempDir work;
    work.write("callers.log", read_file(TAMBRIX_SOURCE_DIR "/examples/callers.log"));
    TmuxPane tmux(80, 25, work, command_line({"env", "LC_ALL=C.UTF-8"}, {"/G", "/T", "/B", "/D"}));
    ASSERT_TRUE(tmux.started());
    Pane pane;
    ASSERT_TRUE(tmux.wait_while_running(shows_banner, 60s, pane)) << "no banner while the program ran";
    const pid_t pid = tmux.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(tmux.wait_for_end(60s), std::optional<int>(128 + SIGINT));
    const Pane after = tmux.capture();
    EXPECT_TRUE(after.cursor_visible);
    EXPECT_EQ(after.cursor_x, 0);
    // Under the 25 rows: the pane scrolled one row to make room.
    EXPECT_EQ(after.cursor_y, 24);
    EXPECT_NE(after.row(3).find("KZ Callers Statistics Displayer"), std::string::npos);
    EXPECT_EQ(work.entries(), std::vector<std::string>{"callers.log"});
}

// Ctrl-\ ends the run as Ctrl-C does: the cursor comes back first, and no file is left.
TEST_F(Tmux, QuitGivesTheCursorBackAndLeavesNoFile) {
    TempDir work;
    work.write("callers.log", read_file(TAMBRIX_SOURCE_DIR "/examples/callers.log"));
    // No core file in the board's directory.
    TmuxPane tmux(80, 25, work, in_shell("ulimit -c 0; exec env LC_ALL=C.UTF-8 \"$0\" \"$@\" /G /T /B /D"));
    ASSERT_TRUE(tmux.started());
    Pane pane;
    ASSERT_TRUE(tmux.wait_while_running(shows_banner, 60s, pane)) << "no banner while the program ran";
    EXPECT_FALSE(pane.cursor_visible);
    const pid_t pid = tmux.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGQUIT), 0);
    EXPECT_EQ(tmux.wait_for_end(60s), std::optional<int>(128 + SIGQUIT));
    const Pane after = tmux.capture();
    EXPECT_TRUE(after.cursor_visible);
    EXPECT_EQ(after.cursor_x, 0);
    EXPECT_EQ(after.cursor_y, 24);
    EXPECT_EQ(work.entries(), std::vector<std::string>{"callers.log"});
}

// The process that runs in the foreground of an interactive shell's terminal, a child of it.
pid_t foreground_child(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool alive(pid_t pid) {
    const char state = process_state(pid);
    return state != '?' && state != 'Z';
}

// A log of nothing but NUL bytes, made in no time and as long as needed: its pass reads
// every byte and finds no record, so the screens it leaves do not depend on its size.
void write_sparse_log(const TempDir& dir, off_t size) {
    const int fd = ::open(dir.file("callers.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Ctrl-Z at a shell's prompt and fg: while the run is stopped the shell has its cursor; given
// the terminal back, the run hides it again, draws the page afresh and ends as it would have.
TEST_F(Tmux, CtrlZShowsTheCursorWhileStoppedAndFgFinishesTheRun) {
    if (run_command({"bash", "--version"}).status != 0) {
        GTEST_SKIP() << "bash is not installed, so there is no shell with job control to stop the run in";
    }
    const std::vector<std::string> arguments{"/G", "/T", "/B", "/D"};
    TempDir reference;
    write_sparse_log(reference, 4096);
    // Ctrl-Z must come while the run is at work: a machine that let it end first tries again
    // with a log four times as long.
    std::unique_ptr<TempDir> work;
    std::unique_ptr<TmuxPane> stopped;
    pid_t program = 0;
    Pane pane;
    for (off_t size = off_t{64} << 20; !stopped && size <= (off_t{16} << 30); size *= 4) {
        work = std::make_unique<TempDir>();
        write_sparse_log(*work, size);
        auto tmux = std::make_unique<TmuxPane>(
            80, 25, *work, std::vector<std::string>{"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"});
        ASSERT_TRUE(tmux->started());
        pid_t shell = 0;
        for (int tries = 0; tries < 2000 && shell <= 0; ++tries) {
            shell = tmux->program_pid();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(shell, 0);
        std::string command = "LC_ALL=C.UTF-8";
        for (const std::string& argument : command_line({}, arguments)) {
            command += " " + argument;
        }
        tmux->type({command, "Enter"});
        ASSERT_TRUE(tmux->wait_while_running(shows_banner, 60s, pane)) << "no banner while the program ran";
        EXPECT_FALSE(pane.cursor_visible);
        program = foreground_child(shell);
        ASSERT_GT(program, 0);

        tmux->type({"C-z"});
        while (alive(program) && process_state(program) != 'T') {
            std::this_thread::sleep_for(5ms);
        }
        if (process_state(program) == 'T') {
            stopped = std::move(tmux);
        }
    }
    ASSERT_TRUE(stopped) << "every run ended before Ctrl-Z stopped it";
    TmuxPane& tmux = *stopped;
    ASSERT_TRUE(tmux.wait_while_running([](const Pane& seen) { return seen.cursor_visible; }, 10s, pane))
        << "the cursor stayed hidden while the run was stopped";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(tmux.capture().cursor_visible);
    EXPECT_EQ(process_state(program), 'T');

    // A stopped job leaves the rest of its command line behind: the exit goes with the fg.
    tmux.type({"fg; exit $?", "Enter"});
    const std::optional<int> status = tmux.wait_for_end(120s);
    ASSERT_TRUE(status.has_value()) << "the run did not end after fg";
    const RunOutcome expected = run_in(reference, arguments);
    EXPECT_EQ(*status, expected.status);
    const Pane after = tmux.capture();
    EXPECT_TRUE(after.cursor_visible);
    // The final page, drawn afresh from the pane's top row whatever the shell printed.
    int last = screen_rows;
    while (last > 0 && glyphs_of(expected.screen, last, 80, true).empty()) {
        --last;
    }
    for (int y = 1; y <= last; ++y) {
        EXPECT_EQ(after.row(y), glyphs_of(expected.screen, y, 80, true)) << "screen row " << y;
    }
    EXPECT_EQ(work->entries(), reference.entries());
    // The logs differ in length only; the bulletins are the same.
    for (const std::string& name : reference.entries()) {
        if (name != "callers.log") {
            EXPECT_EQ(work->read(name), reference.read(name)) << name;
        }
    }
}

// The JSON to the live screen's own terminal comes once the live screen has ended, below the
// final page as standard output would put it, whichever name leads there.
TEST_F(Tmux, TheJsonToTheLiveScreensTerminalComesBelowThePage) {
    TempDir reference;
    const std::string log = read_file(TAMBRIX_SOURCE_DIR "/examples/callers.log");
    reference.write("callers.log", log);
    const RunOutcome expected = run_in(reference, {"/T"});
    ASSERT_EQ(run_in(reference, {"-q", "--json", "t.json"}).status, 0);
    std::string json = reference.read("t.json");
    ASSERT_TRUE(json.ends_with("\n"));
    json.pop_back();
    std::vector<std::string> json_rows;
    for (std::size_t at = 0; at < json.size(); at += 80) {
        json_rows.push_back(json.substr(at, 80));
    }
    // The terminal's own name (/dev/pts/3) is another name of /dev/tty, whichever of the two
    // the live screen is drawn through.
    const std::vector<std::string> lines = {
        "exec \"$0\" --json /dev/tty /T",
        "exec \"$0\" --json /dev/stdout /T",
        "exec \"$0\" --json \"$(tty)\" /T",
        "exec \"$0\" --json \"$(tty)\" /T >/dev/tty",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        TempDir work;
        work.write("callers.log", log);
        TmuxPane tmux(80, 25, work, {"env", "LC_ALL=C.UTF-8", "sh", "-c", line, TAMBRIX_BINARY});
        ASSERT_TRUE(tmux.started());
        ASSERT_EQ(tmux.wait_for_end(120s), std::optional<int>(0));
        const Pane pane = tmux.capture();
        int first = -1;
        expect_pane_shows(pane, expected.screen, true, false, json_rows, first);
        EXPECT_EQ(work.read("time.bul"), reference.read("time.bul"));
    }
}

// Continued in the middle of its pass, the run draws the screen afresh at once, over the
// shell's lines, not at its next step: the pane shows the status screen again while the
// pass goes on, which is before time.bul exists.
TEST_F(Tmux, FgRedrawsTheScreenAtOnceWhileThePassGoesOn) {
    if (run_command({"bash", "--version"}).status != 0) {
        GTEST_SKIP() << "bash is not installed, so there is no shell with job control to stop the run in";
    }
    bool redrawn = false;
    std::string last_seen;
    // A pass that ended before the redraw was seen proves nothing: a log four times as
    // long is tried.
    for (off_t size = off_t{64} << 20; !redrawn && size <= (off_t{4} << 30); size *= 4) {
        TempDir work;
        write_sparse_log(work, size);
        TmuxPane tmux(80, 25, work, {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"});
        ASSERT_TRUE(tmux.started());
        pid_t shell = 0;
        for (int tries = 0; tries < 2000 && shell <= 0; ++tries) {
            shell = tmux.program_pid();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(shell, 0);
        tmux.type({"LC_ALL=C.UTF-8 " + std::string(TAMBRIX_BINARY) + " /T", "Enter"});
        Pane pane;
        ASSERT_TRUE(tmux.wait_while_running(shows_time_status, 60s, pane)) << "no status message";
        const pid_t program = foreground_child(shell);
        ASSERT_GT(program, 0);
        tmux.type({"C-z"});
        while (alive(program) && process_state(program) != 'T') {
            std::this_thread::sleep_for(5ms);
        }
        if (process_state(program) != 'T') {
            continue;
        }
        ASSERT_TRUE(tmux.wait_while_running([](const Pane& seen) { return seen.cursor_visible; }, 10s, pane));
        tmux.type({"fg", "Enter"});
        const auto clean = [](const Pane& seen) {
            for (int y = 1; y <= 25; ++y) {
                if (seen.row(y).find("Stopped") != std::string::npos || seen.row(y).find("fg") != std::string::npos) {
                    return false;
                }
            }
            return shows_banner(seen) && shows_time_status(seen) && !seen.cursor_visible;
        };
        while (alive(program)) {
            pane = tmux.capture();
            // Seen before the pass ended: the step after it writes time.bul first.
            const bool pass_going_on = !work.exists("time.bul");
            if (clean(pane) && pass_going_on) {
                redrawn = true;
                break;
            }
            if (!pass_going_on) {
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        last_seen.clear();
        for (int y = 1; y <= 25; ++y) {
            last_seen += pane.row(y) + "\n";
        }
    }
    EXPECT_TRUE(redrawn) << "the pane after fg, the last time:\n" << last_seen;
}

// The terminal settings and what was left unread on it, around one run: the command runs
// in a shell that notes `stty -g` before and after it, then reads whatever input is left.
const std::string noted_run =
    "notes=$0\n"
    "stty -g >\"$notes/before\"\n"
    "\"$@\"\n"
    "status=$?\n"
    "stty -g >\"$notes/after\"\n"
    "stty -icanon min 0 time 0\n"
    "cat >\"$notes/leftover\"\n"
    "stty \"$(cat \"$notes/before\")\"\n"
    "exit $status\n";

std::vector<std::string> noted(const TempDir& notes, const std::vector<std::string>& command) {
    std::vector<std::string> argv{"sh", "-c", noted_run, notes.path()};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// Cursor shown, settings as before the run, nothing typed left for the shell.
void expect_sane_terminal(const Pane& pane, const TempDir& notes) {
    EXPECT_TRUE(pane.cursor_visible);
    EXPECT_FALSE(notes.read("before").empty());
    EXPECT_EQ(notes.read("after"), notes.read("before")) << "the terminal's settings were not put back";
    EXPECT_EQ(notes.read("leftover"), "") << "keys typed during the run were left for the shell";
}

// The size of the terminal on the process's standard output, as the process sees it.
std::pair<int, int> terminal_size_of(pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    winsize window{};
    const bool known = fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &window) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return known ? std::pair<int, int>{window.ws_col, window.ws_row} : std::pair<int, int>{0, 0};
}

// How many bytes typed on the terminal of the process's standard output wait to be read.
int unread_input(pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int count = -1;
    if (fd >= 0) {
        if (::ioctl(fd, FIONREAD, &count) != 0) {
            count = -1;
        }
        ::close(fd);
    }
    return count;
}

// How many bytes the process has written so far, -1 when not known.
long bytes_written(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string name; io >> name;) {
        long count = -1;
        io >> count;
        if (name == "wchar:") {
            return count;
        }
    }
    return -1;
}

// What a long run must survive, done to it while its pass reads the log; `act` says whether
// it was all done. A machine so fast that the run ended first
// tries again with a log four times as long: the test waits for the state it checks.
struct LongRun {
    std::unique_ptr<TempDir> work;
    std::unique_ptr<TempDir> notes;
    std::unique_ptr<TmuxPane> tmux;
    std::optional<int> status;
};

template <typename Act>
LongRun long_run_with(Act act) {
    for (off_t size = off_t{64} << 20; size <= (off_t{16} << 30); size *= 4) {
        LongRun run{std::make_unique<TempDir>(), std::make_unique<TempDir>(), nullptr, std::nullopt};
        write_sparse_log(*run.work, size);
        run.tmux = std::make_unique<TmuxPane>(80, 25, *run.work,
                                              noted(*run.notes, command_line({"env", "LC_ALL=C.UTF-8"}, {"/T"})));
        EXPECT_TRUE(run.tmux->started());
        Pane pane;
        if (!run.tmux->wait_while_running(shows_time_status, 120s, pane)) {
            continue;
        }
        // Done while the pass reads: the program wrote nothing meanwhile, and is still at work.
        const pid_t program = foreground_child(run.tmux->program_pid());
        const long written = bytes_written(program);
        const bool in_time = program > 0 && written >= 0 && act(*run.tmux, program) &&
                             bytes_written(program) == written && alive(program);
        run.status = run.tmux->wait_for_end(600s);
        if (in_time) {
            return run;
        }
    }
    ADD_FAILURE() << "every run ended before the test was done with it";
    return {};
}

// The page as the program keeps it, drawn over whatever the terminal did meanwhile.
void expect_final_time_page(LongRun& run) {
    ASSERT_TRUE(run.tmux);
    ASSERT_EQ(run.status, std::optional<int>(0));
    const Pane pane = run.tmux->capture();
    TempDir reference;
    write_sparse_log(reference, 4096);
    const RunOutcome expected = run_in(reference, {"/T"});
    ASSERT_EQ(expected.status, 0);
    int first = -1;
    expect_pane_shows(pane, expected.screen, true, false, {}, first);
    expect_sane_terminal(pane, *run.notes);
    EXPECT_EQ(run.work->read("time.bul"), reference.read("time.bul"));
}

// Keys typed while the program works neither show on its page nor reach the shell after it.
TEST_F(Tmux, KeysTypedDuringTheRunLeaveThePageAndTheShellAlone) {
    LongRun run = long_run_with([](TmuxPane& tmux, pid_t program) {
        tmux.type({"abc", "Enter", "Enter", "def", "Space", "Tab", "Enter"});
        // Through tmux and the terminal's own queue, all 11 wait to be read.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (alive(program) && unread_input(program) < 11 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return unread_input(program) == 11;
    });
    expect_final_time_page(run);
}

// Shrunk and grown back, over and over, while nothing is drawn: the next step draws the
// whole page afresh for the size the terminal has by then, the same size as before.
TEST_F(Tmux, AResizeStormAndBackLeavesTheFinalPageWhole) {
    LongRun run = long_run_with([](TmuxPane& tmux, pid_t program) {
        for (int storm = 0; storm < 3; ++storm) {
            tmux.resize(40, 10);
            tmux.resize(80, 25);
        }
        tmux.resize(57, 13);
        tmux.resize(80, 25);
        // tmux gathers a pane's resizes and gives its terminal the last one a moment later.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (alive(program) && terminal_size_of(program) != std::pair{80, 25} &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return terminal_size_of(program) == std::pair{80, 25};
    });
    expect_final_time_page(run);
}

// Output stopped with Ctrl-S: the program waits for the terminal, but a SIGTERM still ends
// it, at once, and gives the terminal back as any ending signal does.
TEST_F(Tmux, CtrlSThenSigtermEndsTheRunAndGivesTheTerminalBack) {
    const std::vector<std::string> arguments{"/G", "/T", "/B", "/D"};
    // Ctrl-S must reach the terminal before the run's last write: a machine that let the run
    // end first tries again with a log four times as long.
    std::unique_ptr<TempDir> work;
    std::unique_ptr<TempDir> notes;
    std::unique_ptr<TmuxPane> stopped;
    pid_t program = 0;
    for (off_t size = off_t{64} << 20; !stopped && size <= (off_t{16} << 30); size *= 4) {
        work = std::make_unique<TempDir>();
        notes = std::make_unique<TempDir>();
        write_sparse_log(*work, size);
        const std::vector<std::string> command = command_line({"env", "LC_ALL=C.UTF-8"}, arguments);
        auto tmux = std::make_unique<TmuxPane>(80, 25, *work, noted(*notes, command));
        ASSERT_TRUE(tmux->started());
        Pane pane;
        ASSERT_TRUE(tmux->wait_while_running(shows_banner, 60s, pane)) << "no banner while the program ran";
        program = foreground_child(tmux->program_pid());
        ASSERT_GT(program, 0);
        tmux->type({"C-s"});
        // The program's next step has something to show, and waits to show it.
        bool waiting = false;
        while (!waiting && alive(program)) {
            waiting = waiting_in(program, {SYS_ppoll});
            std::this_thread::sleep_for(5ms);
        }
        if (waiting) {
            stopped = std::move(tmux);
        }
    }
    ASSERT_TRUE(stopped) << "every run ended before its output was stopped";
    TmuxPane& tmux = *stopped;
    ASSERT_EQ(kill(program, SIGTERM), 0);
    EXPECT_EQ(tmux.wait_for_end(60s), std::optional<int>(128 + SIGTERM));
    const Pane after = tmux.capture();
    expect_sane_terminal(after, *notes);
    EXPECT_EQ(after.cursor_x, 0);
    EXPECT_EQ(after.cursor_y, 24);
    // Wherever the stop caught the run (the status message after the pause, or a later step
    // on a machine slow to pass Ctrl-S on), each bulletin is missing or whole, and no
    // temporary file is left.
    TempDir reference;
    write_sparse_log(reference, 4096);
    ASSERT_EQ(run_in(reference, arguments).status, 0);
    for (const std::string& name : work->entries()) {
        ASSERT_TRUE(reference.exists(name)) << name;
        if (name != "callers.log") {
            EXPECT_EQ(work->read(name), reference.read(name)) << name;
        }
    }
}

}  // namespace
}  // namespace tambrix::test
