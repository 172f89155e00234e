// The live mirror, in-process: what reaches the terminal, checked by replaying it on a small
// model of a terminal that accepts only what a real one would draw as the mirror intends.
#include "screen/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness_posix.h"
#include "model_terminal.h"
#include "screen/cp437.h"
#include "system/ending_signals.h"
#include "system/terminal_output_posix.h"

namespace tambrix::test {
namespace {

class RecordingTerminal final : public TerminalOutput {
public:
    RecordingTerminal(int columns, int rows) : model(columns, rows) {}

    bool write(std::string_view bytes) override {
        if (fail_writes) {
            ++failed_writes;
            return false;
        }
        writes.emplace_back(bytes);
        model.feed(bytes);
        return true;
    }
    TerminalSize size() override { return {.columns = model.columns(), .rows = model.rows()}; }
    bool lost_what_it_showed() override { return std::exchange(lost, false); }
    bool was_resized() override { return std::exchange(resized, false); }
    void note_cursor_hidden(bool hidden) override { noted_hidden = hidden; }

    [[nodiscard]] std::string all_bytes() const {
        std::string bytes;
        for (const auto& write : writes) {
            bytes += write;
        }
        return bytes;
    }

    ModelTerminal model;
    std::vector<std::string> writes;
    bool fail_writes = false;
    int failed_writes = 0;
    bool lost = false;     // the shell drew on it while the program was stopped
    bool resized = false;  // SIGWINCH
    bool noted_hidden = false;
};

void expect_terminal_shows(const ModelTerminal& model, const TextScreen& screen, bool utf8, int shift = 0) {
    if (const auto mismatch = crop_mismatch(model, screen, utf8, shift)) {
        ADD_FAILURE() << *mismatch;
    }
}

bool blank(unsigned char cell) {
    return cell == ' ' || cell == 0;
}

// The last row with anything on it that fits on the terminal; 0 when there is none.
int last_visible_row(const TextScreen& screen, int columns, int rows) {
    for (int y = std::min(rows, screen_rows); y >= 1; --y) {
        for (int x = 1; x <= std::min(columns, screen_columns); ++x) {
            if (!blank(screen.at(x, y))) {
                return y;
            }
        }
    }
    return 0;
}

// A display that passes every step to a live mirror and checks the terminal after it: the
// whole screen in view, only the changed cells drawn, in one write.
class CheckedMirror final : public Display {
public:
    CheckedMirror(RecordingTerminal& terminal, bool utf8) : terminal_(terminal), utf8_(utf8), mirror_(terminal, utf8) {
        for (auto& line : last_) {
            line.fill(' ');
        }
    }

    void show(const TextScreen& screen) override {
        SCOPED_TRACE("step " + std::to_string(steps));
        const int changed = changed_cells(screen);
        const std::size_t writes_before = terminal_.writes.size();
        const int glyphs_before = terminal_.model.glyphs;
        mirror_.show(screen);
        ++steps;
        expect_terminal_shows(terminal_.model, screen, utf8_);
        EXPECT_EQ(terminal_.model.glyphs - glyphs_before, changed);
        EXPECT_EQ(terminal_.writes.size() - writes_before, changed > 0 || steps == 1 ? 1U : 0U);
        EXPECT_FALSE(terminal_.model.cursor_visible);
        EXPECT_EQ(terminal_.model.line_feeds, 0);
    }

    void finish(const TextScreen& screen) override {
        const std::size_t writes_before = terminal_.writes.size();
        mirror_.finish(screen);
        ++finished;
        EXPECT_EQ(terminal_.writes.size() - writes_before, 1U);
        expect_finished_below_page(terminal_.model, screen, utf8_);
    }

    int steps = 0;
    int finished = 0;

private:
    int changed_cells(const TextScreen& screen) {
        int changed = 0;
        const TerminalSize size = terminal_.size();
        for (int y = 1; y <= std::min(size.rows, screen_rows); ++y) {
            for (int x = 1; x <= std::min(size.columns, screen_columns); ++x) {
                const unsigned char cell = screen.at(x, y);
                unsigned char& old = last_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
                if (cell != old && !(blank(cell) && blank(old))) {
                    ++changed;
                }
                old = cell;
            }
        }
        return changed;
    }

    RecordingTerminal& terminal_;
    bool utf8_;
    LiveMirror mirror_;
    std::array<std::array<unsigned char, screen_columns>, screen_rows> last_{};

public:
    // The cursor is back and on the line under the page, which scrolled up one row if that
    // line lies below the terminal.
    static void expect_finished_below_page(const ModelTerminal& model, const TextScreen& screen, bool utf8) {
        EXPECT_TRUE(model.cursor_visible);
        EXPECT_EQ(model.cursor_x(), 1);
        const int last = last_visible_row(screen, model.columns(), model.rows());
        if (last == 0) {
            EXPECT_EQ(model.cursor_y(), 1);
            EXPECT_EQ(model.line_feeds, 0);
        } else if (last < model.rows()) {
            EXPECT_EQ(model.cursor_y(), last + 1);
            EXPECT_EQ(model.scrolls, 0);
            expect_terminal_shows(model, screen, utf8);
        } else {
            EXPECT_EQ(model.cursor_y(), model.rows());
            EXPECT_EQ(model.scrolls, 1);
            expect_terminal_shows(model, screen, utf8, 1);
        }
        EXPECT_LE(model.line_feeds, 1);
    }
};

struct RunResult {
    int status = -1;
    TextScreen screen;
    int steps = 0;
    int finished = 0;
};

RunResult run_on(RecordingTerminal& terminal, bool utf8, const TempDir& dir,
                 const std::vector<std::string>& arguments) {
    RunResult result;
    PosixFiles files;
    NoPause pause;
    std::ostringstream errors;
    CheckedMirror display(terminal, utf8);
    RunEnv env{.screen = result.screen,
               .files = files,
               .display = display,
               .pause = pause,
               .errors = errors,
               .directory = dir.path(),
               .line_search = forced_line_search().value_or(LineSearch::fastest)};
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    result.status = run(views, env);
    result.steps = display.steps;
    result.finished = display.finished;
    return result;
}

struct RunCase {
    const char* name;
    std::vector<std::string> arguments;
    bool with_log;
    int columns;
    int rows;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RunCase& run_case, std::ostream* out) {
    *out << run_case.name;
}

class MirroredRuns : public ::testing::TestWithParam<std::tuple<RunCase, bool>> {};

// Every visible step of a real run reaches the terminal whole, by its changed cells only,
// and the run ends with the cursor shown under the page, whatever the terminal's size.
TEST_P(MirroredRuns, ShowEachStepAndEndBelowIt) {
    const auto& [run_case, utf8] = GetParam();
    TempDir dir;
    if (run_case.with_log) {
        dir.write("callers.log", small_log());
    }
    RecordingTerminal terminal(run_case.columns, run_case.rows);
    const RunResult result = run_on(terminal, utf8, dir, run_case.arguments);
    EXPECT_GE(result.steps, 1);
    EXPECT_EQ(result.finished, 1);
    EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
    EXPECT_EQ(terminal.model.clears, 1);
    ASSERT_FALSE(terminal.writes.empty());
    EXPECT_TRUE(terminal.writes.front().starts_with("\x1b[?25l\x1b[H\x1b[2J"));
    if (run_case.with_log && run_case.arguments.size() > 1) {
        // A small terminal changes nothing in the files.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(dir.read("time.bul").size(), 1600U);
        EXPECT_EQ(dir.read("door.bul").size(), 1600U);
    }
}

const RunCase run_cases[] = {
    {"Usage", {}, false, 80, 25},
    {"NoLog", {"/G"}, false, 80, 25},
    {"AllPages", {"/G", "/T", "/B", "/D", "/P", "The", "Board"}, true, 80, 25},
    {"AllPagesWide", {"/G", "/T", "/B", "/D"}, true, 132, 43},
    {"AllPagesSmall", {"/G", "/T", "/B", "/D"}, true, 40, 10},
    {"AllPagesNarrowTall", {"/G", "/T", "/B", "/D"}, true, 21, 60},
    {"AllPagesOneCell", {"/G", "/T", "/B", "/D"}, true, 1, 1},
    {"UsageShort", {}, false, 80, 24},
};

INSTANTIATE_TEST_SUITE_P(LiveMirror, MirroredRuns,
                         ::testing::Combine(::testing::ValuesIn(run_cases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RunCase, bool>>& case_info) {
                             return std::string(std::get<0>(case_info.param).name) +
                                    (std::get<1>(case_info.param) ? "Utf8" : "Ascii");
                         });

// Scrolls, clears, wraps and single bytes in any order: the terminal keeps up.
TEST(LiveMirror, KeepsUpWithARandomHistoryOfChanges) {
    for (const bool utf8 : {true, false}) {
        for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{33, 7}}) {
            SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + (utf8 ? " UTF-8" : " ASCII"));
            RecordingTerminal terminal(size.columns, size.rows);
            TextScreen screen;
            {
                CheckedMirror display(terminal, utf8);
                std::mt19937 random(20240601);
                for (int step = 0; step < 300; ++step) {
                    const unsigned pick = random() % 20;
                    if (pick == 0) {
                        screen.clear();
                    } else if (pick < 4) {
                        screen.print("a line of text\n");
                    } else {
                        screen.move(static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
                        for (unsigned n = random() % 90; n > 0; --n) {
                            screen.put_char(static_cast<unsigned char>(random()));
                        }
                    }
                    display.show(screen);
                }
                display.finish(screen);
            }
            EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
        }
    }
}

TEST(LiveMirror, SendsAChangedCellAsOnePositionAndItsGlyph) {
    struct Case {
        unsigned char byte;
        bool utf8;
        std::string glyph;
    };
    const Case cases[] = {
        {0xDB, true, "\u2588"}, {0xDB, false, "#"},     {0x1B, true, "\u2190"}, {0x1B, false, "?"},
        {0x0D, true, "\u266A"}, {0x7F, true, "\u2302"}, {0x7F, false, "?"},     {0xC4, false, "-"},
        {0xBA, false, "|"},     {0xC5, false, "+"},     {0xB1, false, "#"},     {0xE1, true, "\u00DF"},
        {0xFF, true, "\u00A0"}, {0x9B, true, "\u00A2"}, {0x9B, false, "?"},     {'A', false, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte) + (c.utf8 ? " UTF-8" : " ASCII"));
        RecordingTerminal terminal(80, 25);
        LiveMirror mirror(terminal, c.utf8);
        TextScreen screen;
        screen.print("x");
        mirror.show(screen);
        ASSERT_EQ(terminal.writes.size(), 1U);
        screen.move(7, 5);
        screen.put_char(c.byte);
        mirror.show(screen);
        ASSERT_EQ(terminal.writes.size(), 2U);
        EXPECT_EQ(terminal.writes[1], "\x1b[5;7H" + c.glyph);
        // The terminal's own cursor moved on with the glyph: the next cells need no position.
        screen.put_char('y');
        screen.put_char('z');
        mirror.show(screen);
        ASSERT_EQ(terminal.writes.size(), 3U);
        EXPECT_EQ(terminal.writes[2], "yz");
        // Nothing changed, nothing sent.
        mirror.show(screen);
        EXPECT_EQ(terminal.writes.size(), 3U);
    }
}

// Every byte a cell can hold, in every cell position a row offers, shows as its glyph.
TEST(LiveMirror, EveryByteShowsAsItsGlyph) {
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
        RecordingTerminal terminal(80, 25);
        TextScreen screen;
        {
            CheckedMirror display(terminal, utf8);
            for (int byte = 0; byte < 256; ++byte) {
                screen.put_char(static_cast<unsigned char>(byte));
            }
            display.show(screen);
            display.finish(screen);
        }
        EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
        if (!utf8) {
            const std::string bytes = terminal.all_bytes();
            for (const char c : bytes) {
                EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a byte a non-UTF-8 terminal might not show";
            }
        }
    }
}

// The header words are the one way a user puts bytes of his choosing on the screen.
TEST(LiveMirror, NoHeaderByteReachesTheTerminalAsAControl) {
    // Eight words hold bytes 1 to 255 (a word cannot hold 0); none of them is valid UTF-8
    // with non-ASCII in it, so each goes onto the page byte for byte, from column 24, clear
    // of the axis caption.
    std::vector<std::string> words(8);
    for (int byte = 1; byte < 256; ++byte) {
        words[static_cast<std::size_t>((byte - 1) / 32)] += static_cast<char>(byte);
    }
    for (const bool utf8 : {true, false}) {
        for (const std::string& word : words) {
            SCOPED_TRACE((utf8 ? "UTF-8, word from byte " : "ASCII, word from byte ") +
                         std::to_string(static_cast<unsigned char>(word[0])));
            TempDir dir;
            dir.write("callers.log", small_log());
            RecordingTerminal terminal(80, 25);
            const RunResult result = run_on(terminal, utf8, dir, {"/T", "/P", word});
            ASSERT_EQ(result.status, 0);
            EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
            // The header did reach the page: its bytes sit on row 3 (a newline in it breaks
            // the line, so only the part before one is looked for).
            const std::string first_part = word.substr(0, word.find('\n'));
            EXPECT_NE(row_of(result.screen, 3).find(first_part), std::string::npos);
            // The only line feed is the one that puts the cursor under the page at the end.
            EXPECT_EQ(terminal.model.line_feeds, 1);
        }
    }
}

TEST(LiveMirror, AResizedTerminalIsDrawnAfresh) {
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
        RecordingTerminal terminal(80, 25);
        TextScreen screen;
        LiveMirror mirror(terminal, utf8);
        screen.print("\n\n  a page with a frame\n");
        for (int byte = 0xB0; byte < 0xE0; ++byte) {
            screen.put_char(static_cast<unsigned char>(byte));
        }
        mirror.show(screen);
        int mark = 'a';
        // Each size and whether the terminal was resized to it: back at a size it had, it is
        // resized all the same, and may have dropped what it showed on the way.
        const std::pair<TerminalSize, bool> sizes[] = {
            {{40, 10}, true}, {{100, 30}, true}, {{100, 30}, false}, {{100, 30}, true}, {{80, 25}, true}};
        for (const auto& [size, resized] : sizes) {
            SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
            if (resized) {
                terminal.model.resize(size.columns, size.rows);
                terminal.resized = true;
            }
            const int clears = terminal.model.clears;
            screen.move(5, 2);
            screen.put_char(static_cast<unsigned char>(mark++));
            mirror.show(screen);
            expect_terminal_shows(terminal.model, screen, utf8);
            EXPECT_EQ(terminal.model.clears - clears, resized ? 1 : 0);
        }
        mirror.finish(screen);
        CheckedMirror::expect_finished_below_page(terminal.model, screen, utf8);
        EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
    }
}

// Stopped and continued, the program finds the terminal as the shell left it: the next step
// hides the cursor again and draws everything afresh.
TEST(LiveMirror, ATerminalGivenBackToTheShellIsDrawnAfresh) {
    RecordingTerminal terminal(80, 25);
    TextScreen screen;
    LiveMirror mirror(terminal, true);
    screen.print("\n\n  a page\n");
    mirror.show(screen);
    EXPECT_TRUE(terminal.noted_hidden);
    // What a stop and the shell leave behind: the cursor shown, a prompt, a scroll.
    terminal.model.feed(std::string(signal_restore_sequence) + "$ fg\r\n");
    terminal.lost = true;
    screen.move(1, 10);
    screen.print("more");
    const int clears = terminal.model.clears;
    mirror.show(screen);
    EXPECT_EQ(terminal.model.clears - clears, 1);
    EXPECT_FALSE(terminal.model.cursor_visible);
    expect_terminal_shows(terminal.model, screen, true);
    mirror.finish(screen);
    EXPECT_FALSE(terminal.noted_hidden);
    EXPECT_TRUE(terminal.model.cursor_visible);
    EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
}

// A continue between two steps: the mirror draws the screen it last showed afresh at once,
// and sends nothing where the terminal lost nothing, before its first step or after its last.
TEST(LiveMirror, ARedrawBetweenStepsShowsTheLastScreenAfresh) {
    RecordingTerminal terminal(80, 25);
    TextScreen screen;
    LiveMirror mirror(terminal, true);
    terminal.lost = true;
    mirror.redraw();
    EXPECT_TRUE(terminal.writes.empty());
    terminal.lost = false;
    screen.print("\n\n  a page\n");
    mirror.show(screen);
    const TextScreen shown = screen;
    // Drawn on the screen meanwhile, for the next step: not the redraw's to show.
    screen.move(1, 10);
    screen.print("next step");
    std::size_t writes = terminal.writes.size();
    mirror.redraw();
    EXPECT_EQ(terminal.writes.size(), writes);

    terminal.model.feed(std::string(signal_restore_sequence) + "$ fg\r\n");
    terminal.lost = true;
    const int clears = terminal.model.clears;
    mirror.redraw();
    EXPECT_EQ(terminal.model.clears - clears, 1);
    EXPECT_FALSE(terminal.model.cursor_visible);
    expect_terminal_shows(terminal.model, shown, true);

    mirror.finish(screen);
    expect_terminal_shows(terminal.model, screen, true);
    terminal.lost = true;
    writes = terminal.writes.size();
    mirror.redraw();
    EXPECT_EQ(terminal.writes.size(), writes);
    EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});
}

TEST(LiveMirror, GivesTheTerminalBackWhenTheRunNeverFinishes) {
    RecordingTerminal terminal(80, 25);
    TextScreen screen;
    screen.move(1, 12);
    screen.print("half a page");
    {
        LiveMirror mirror(terminal, true);
        mirror.show(screen);
        EXPECT_FALSE(terminal.model.cursor_visible);
    }
    EXPECT_EQ(terminal.writes.size(), 2U);
    EXPECT_TRUE(terminal.model.cursor_visible);
    EXPECT_EQ(terminal.model.cursor_x(), 1);
    EXPECT_EQ(terminal.model.cursor_y(), 13);
    EXPECT_EQ(terminal.model.faults, std::vector<std::string>{});

    // Shrunk under the page before the mirror goes away: the cursor comes back on the bottom
    // row the terminal has now, by a position that lies on it.
    RecordingTerminal shrunk(80, 25);
    {
        LiveMirror mirror(shrunk, true);
        mirror.show(screen);
        shrunk.model.resize(30, 5);
    }
    EXPECT_EQ(shrunk.model.faults, std::vector<std::string>{});
    EXPECT_TRUE(shrunk.model.cursor_visible);
    EXPECT_EQ(shrunk.model.cursor_x(), 1);
    EXPECT_EQ(shrunk.model.cursor_y(), 5);

    // A mirror that never showed anything leaves the terminal untouched.
    RecordingTerminal untouched(80, 25);
    { LiveMirror mirror(untouched, true); }
    EXPECT_TRUE(untouched.writes.empty());
}

// A terminal that hangs up mid-run costs the sysop his view, not his bulletins.
TEST(LiveMirror, ARunOutlivesItsTerminal) {
    TempDir dir;
    dir.write("callers.log", small_log());
    RecordingTerminal terminal(80, 25);
    terminal.fail_writes = true;
    TextScreen screen;
    PosixFiles files;
    NoPause pause;
    std::ostringstream errors;
    LiveMirror mirror(terminal, true);
    RunEnv env{.screen = screen,
               .files = files,
               .display = mirror,
               .pause = pause,
               .errors = errors,
               .directory = dir.path(),
               .line_search = forced_line_search().value_or(LineSearch::fastest)};
    const std::vector<std::string_view> arguments{"/G", "/T", "/B", "/D"};
    EXPECT_EQ(run(arguments, env), 0);
    EXPECT_EQ(terminal.failed_writes, 1);
    EXPECT_EQ(dir.read("general.bul").size(), 1440U);
    EXPECT_EQ(dir.read("door.bul").size(), 1600U);
}

TEST(LiveMirror, ChosenForATerminalThatCanMoveTheCursor) {
    struct Case {
        bool is_terminal;
        const char* term;
        bool live;
    };
    const Case cases[] = {
        {true, "xterm-256color", true}, {true, "screen", true}, {true, "linux", true},
        {true, "dumb", false},          {true, "", false},      {true, nullptr, false},
        {false, "xterm", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wants_live_mirror(c.is_terminal, c.term), c.live) << (c.term ? c.term : "(unset)");
    }
}

TEST(LiveMirror, Utf8IsTheLocaleCharacterSetUnderEitherSpelling) {
    for (const char* yes : {"UTF-8", "utf-8", "UTF8", "utf8"}) {
        EXPECT_TRUE(codeset_is_utf8(yes)) << yes;
    }
    for (const char* no : {"ANSI_X3.4-1968", "ISO-8859-1", "", "UTF-16", "UTF-8 "}) {
        EXPECT_FALSE(codeset_is_utf8(no)) << no;
    }
}

TEST(FdTerminal, WritesEverythingAndTakesItsSizeFromTheTerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    winsize window{};
    window.ws_col = 40;
    window.ws_row = 10;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &window), 0);
    FdTerminal terminal(slave);
    EXPECT_EQ(terminal.size(), (TerminalSize{40, 10}));
    const std::string bytes(3000, 'q');
    EXPECT_TRUE(terminal.write(bytes));
    std::string got;
    while (got.size() < bytes.size()) {
        char chunk[4096];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        ASSERT_GT(n, 0);
        got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, bytes);
    ::close(slave);
    ::close(master);

    // Something that is no terminal gets the screen's own size.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_EQ(FdTerminal(pipe_ends[1]).size(), (TerminalSize{80, 25}));
    EXPECT_FALSE(FdTerminal(pipe_ends[0]).write("x"));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace tambrix::test
