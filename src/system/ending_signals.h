#pragma once

#include <memory>
#include <string_view>

namespace tambrix {

// The signals that end a run early: a sysop's Ctrl-C, a shutdown, a hung-up line (and, on
// POSIX, SIGQUIT too, which only HoldEndingSignals holds).

// Holds the ending signals off for the life of a scope; one that arrives meanwhile is
// delivered when the scope ends. Used where a signal in the middle would leave something
// half done: a temporary bulletin file, an escape sequence half sent to the terminal.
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
    struct Previous;
    std::unique_ptr<Previous> previous_;
};

// What the signal handler writes: it knows nothing of the page, so it goes below the 25
// rows of the screen (on a shorter terminal, the bottom row clamps it and the line feed
// scrolls).
inline constexpr std::string_view signal_restore_sequence = "\x1b[25;1H\r\n\x1b[?25h";

}  // namespace tambrix
