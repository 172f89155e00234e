#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace tambrix {

// The signals that end a run early: a sysop's Ctrl-C or Ctrl-\, a shutdown, a hung-up
// line, and on POSIX every other signal whose default action ends the process and that
// comes from outside it (a CPU time limit, a timer, a closed pipe, a user's kill).

// For the life of the run, a write past a file-size limit fails with an error that the run
// reports, leaving the old bulletin as it was; without this the limit's signal would kill
// the program in the middle of a bulletin. What it was before comes back at the end.
class IgnoreFileSizeLimitSignal {
public:
    IgnoreFileSizeLimitSignal();
    IgnoreFileSizeLimitSignal(const IgnoreFileSizeLimitSignal&) = delete;
    IgnoreFileSizeLimitSignal& operator=(const IgnoreFileSizeLimitSignal&) = delete;
    ~IgnoreFileSizeLimitSignal();

private:
    struct Previous;
    std::unique_ptr<Previous> previous_;
};

// Holds the ending signals off for the life of a scope, and the stop and continue of job
// control with them; one that arrives meanwhile is delivered when the scope ends. Used where
// a signal in the middle would leave something half done: a temporary bulletin file, an
// escape sequence half sent to the terminal. Only what no program can hold (SIGKILL,
// SIGSTOP) and the faults of the program itself still come through.
class HoldEndingSignals {
public:
    HoldEndingSignals();
    HoldEndingSignals(const HoldEndingSignals&) = delete;
    HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;
    ~HoldEndingSignals();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// While it lives, a signal that ends the run shows the cursor again on standard output and
// moves it below the screen, puts the terminal's input settings back and drops what was
// typed, then ends the program with the signal's usual status; Ctrl-Z (SIGTSTP) does the same
// and then stops the program as it would have; continued, the program hides the cursor and
// quiets the input again, and the live mirror draws the terminal afresh (see WakeOnContinue).
// Nothing is done while the cursor is not hidden (see note_cursor_hidden). A resized terminal
// (SIGWINCH) is only counted (see times_resized). A signal the program was started with
// ignored stays ignored.
class RestoreTerminalOnSignals {
public:
    RestoreTerminalOnSignals();
    RestoreTerminalOnSignals(const RestoreTerminalOnSignals&) = delete;
    RestoreTerminalOnSignals& operator=(const RestoreTerminalOnSignals&) = delete;
    ~RestoreTerminalOnSignals();

private:
    struct Previous;
    std::unique_ptr<Previous> previous_;
};

// What the handlers of RestoreTerminalOnSignals know of the terminal: whether the program
// has hidden the cursor on standard output, and so has something to give back. While it is
// hidden, a terminal on standard output whose foreground the program is in echoes nothing
// typed and reads no lines (POSIX); shown again, the terminal has its settings back and
// what was typed meanwhile is dropped.
void note_cursor_hidden(bool hidden);
// How many times the program has been continued after a stop: each time, the terminal shows
// whatever the shell drew on it meanwhile.
unsigned long times_continued();
// How many times the terminal has been resized (SIGWINCH): even back to a size it had, it may
// have lost or moved what it showed.
unsigned long times_resized();

// While it lives, each continue after a stop (SIGCONT) calls `wake` at once, on a thread of
// its own that takes no signal, so that the terminal the shell drew on meanwhile is drawn
// afresh without waiting for the run's next step. `wake` must be safe to call beside the
// rest of the program. On Windows, which has no job control, it is never called.
class WakeOnContinue {
public:
    explicit WakeOnContinue(std::function<void()> wake);
    WakeOnContinue(const WakeOnContinue&) = delete;
    WakeOnContinue& operator=(const WakeOnContinue&) = delete;
    ~WakeOnContinue();

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

// What the signal handler writes: it knows nothing of the page, so it goes below the 25
// rows of the screen (on a shorter terminal, the bottom row clamps it and the line feed
// scrolls).
inline constexpr std::string_view signal_restore_sequence = "\x1b[25;1H\r\n\x1b[?25h";
// What it writes when the program is continued.
inline constexpr std::string_view signal_hide_sequence = "\x1b[?25l";

}  // namespace tambrix
