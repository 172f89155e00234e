#pragma once

#include <signal.h>

#include <array>
#include <string>
#include <string_view>

#include "screen/display.h"
#include "screen/text_screen.h"

namespace tambrix {

struct TerminalSize {
    int columns = screen_columns;
    int rows = screen_rows;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Where the live mirror's bytes go: a terminal, or a recorder in tests.
class TerminalOutput {
public:
    TerminalOutput() = default;
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;
    virtual ~TerminalOutput() = default;

    // Sends all of `bytes`; false once the terminal can no longer be written (hung up).
    virtual bool write(std::string_view bytes) = 0;
    // The size now: the user may resize the window while the program runs.
    virtual TerminalSize size() = 0;
};

// A terminal on a file descriptor, sized with TIOCGWINSZ.
class FdTerminal final : public TerminalOutput {
public:
    explicit FdTerminal(int fd) : fd_(fd) {}
    bool write(std::string_view bytes) override;
    TerminalSize size() override;

private:
    int fd_;
};

// The text screen shown live in the top-left cells of a terminal, as the DOS console showed
// it while the program worked. Only cells that differ from what the terminal already shows
// are sent, in one write per visible step. Whatever a cell holds reaches the terminal as a
// glyph, never as a control character. The terminal is cleared at the first step (no
// alternate screen: the last page stays in view), the cursor is hidden while the program
// runs, and it is shown again below the drawn page when the run ends or the mirror goes away.
class LiveMirror final : public Display {
public:
    // `utf8`: the terminal shows Unicode; otherwise every byte outside printable ASCII
    // goes as a plain stand-in.
    LiveMirror(TerminalOutput& out, bool utf8) : out_(out), utf8_(utf8) {}
    LiveMirror(const LiveMirror&) = delete;
    LiveMirror& operator=(const LiveMirror&) = delete;
    ~LiveMirror() override;

    void show(const TextScreen& screen) override;
    void finish(const TextScreen& screen) override;

private:
    void start(std::string& bytes);
    void draw_changes(const TextScreen& screen, std::string& bytes);
    void move_to(int x, int y, std::string& bytes);
    void restore(std::string& bytes);
    [[nodiscard]] int last_shown_row() const;
    void send(const std::string& bytes);

    TerminalOutput& out_;
    bool utf8_;
    bool started_ = false;   // the terminal has been cleared and the cursor hidden
    bool restored_ = false;  // the cursor is back, below the page
    bool broken_ = false;    // a write failed: the terminal is gone, the run goes on without it
    TerminalSize size_;      // the size the frame was drawn for
    int cursor_x_ = 0;       // where the terminal's cursor is, 0 when not known
    int cursor_y_ = 0;
    // What the terminal shows in each cell of the screen that fits on it.
    std::array<std::array<unsigned char, screen_columns>, screen_rows> frame_{};
};

// The live mirror is for a person at a terminal that understands cursor movement; cron,
// pipes and dumb terminals get the plain final dump.
bool wants_live_mirror(bool stdout_is_terminal, const char* term);

// Whether a locale's character set (nl_langinfo(CODESET)) is UTF-8.
bool codeset_is_utf8(std::string_view codeset);

// While it lives, SIGINT, SIGTERM and SIGHUP show the cursor again on standard output and
// move it below the screen, then end the program with the signal's usual status. A signal
// the program was started with ignored stays ignored.
class RestoreTerminalOnSignals {
public:
    RestoreTerminalOnSignals();
    RestoreTerminalOnSignals(const RestoreTerminalOnSignals&) = delete;
    RestoreTerminalOnSignals& operator=(const RestoreTerminalOnSignals&) = delete;
    ~RestoreTerminalOnSignals();

private:
    static constexpr std::array<int, 3> signals_{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
    std::array<bool, 3> installed_{};
};

// What the signal handler writes: it knows nothing of the page, so it goes below the 25
// rows of the screen (on a shorter terminal, the bottom row clamps it and the line feed
// scrolls).
inline constexpr std::string_view signal_restore_sequence = "\x1b[25;1H\r\n\x1b[?25h";

}  // namespace tambrix
