#pragma once

#include <signal.h>

namespace tambrix {

// The signals that end a run early: a sysop's Ctrl-C, a shutdown, a hung-up line.
inline void add_ending_signals(sigset_t& set) {
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
}

// Holds the ending signals off for the life of a scope; one that arrives meanwhile is
// delivered when the scope ends. Used where a signal in the middle would leave something
// half done: a temporary bulletin file, an escape sequence half sent to the terminal.
class HoldEndingSignals {
public:
    HoldEndingSignals() {
        sigset_t hold;
        sigemptyset(&hold);
        add_ending_signals(hold);
        sigprocmask(SIG_BLOCK, &hold, &saved_);
    }
    HoldEndingSignals(const HoldEndingSignals&) = delete;
    HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;
    ~HoldEndingSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_{};
};

}  // namespace tambrix
