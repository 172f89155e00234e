#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "system/ending_signals.h"

namespace tambrix {

namespace {

void add_ending_signals(sigset_t& set) {
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
}

constexpr std::array<int, 3> restoring_signals{SIGINT, SIGTERM, SIGHUP};

// Runs in signal context: constant data and async-signal-safe calls only.
void restore_terminal_and_end(int sig) {
    const int saved_errno = errno;
    const ssize_t wrote = ::write(STDOUT_FILENO, signal_restore_sequence.data(), signal_restore_sequence.size());
    static_cast<void>(wrote);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    // Blocked while its handler runs, the signal stays pending until the unblock, which
    // then ends the program as if no handler had been installed.
    raise(sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    errno = saved_errno;
}

}  // namespace

struct HoldEndingSignals::Saved {
    sigset_t mask{};
};

HoldEndingSignals::HoldEndingSignals() : saved_(std::make_unique<Saved>()) {
    sigset_t hold;
    sigemptyset(&hold);
    add_ending_signals(hold);
    sigprocmask(SIG_BLOCK, &hold, &saved_->mask);
}

HoldEndingSignals::~HoldEndingSignals() {
    sigprocmask(SIG_SETMASK, &saved_->mask, nullptr);
}

struct RestoreTerminalOnSignals::Previous {
    std::array<struct sigaction, restoring_signals.size()> actions{};
    std::array<bool, restoring_signals.size()> installed{};
};

RestoreTerminalOnSignals::RestoreTerminalOnSignals() : previous_(std::make_unique<Previous>()) {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    sigemptyset(&action.sa_mask);
    add_ending_signals(action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        if (sigaction(restoring_signals[i], nullptr, &previous_->actions[i]) != 0 ||
            previous_->actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        previous_->installed[i] = sigaction(restoring_signals[i], &action, nullptr) == 0;
    }
}

RestoreTerminalOnSignals::~RestoreTerminalOnSignals() {
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        if (previous_->installed[i]) {
            sigaction(restoring_signals[i], &previous_->actions[i], nullptr);
        }
    }
}

}  // namespace tambrix
