#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "system/ending_signals.h"

namespace tambrix {

namespace {

// The signals that end the program by default and come from outside it; SIGABRT and the
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) are the program's own doing and
// are never held.
constexpr std::array<int, 15> outside_ending_signals{
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,  SIGSTKFLT,
};

// Everything a hold keeps off: the ending signals, the realtime ones (whose default ends the
// program too), and the stop and continue of job control, whose handlers write to the
// terminal.
sigset_t held_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : outside_ending_signals) {
        sigaddset(&set, sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(&set, sig);
    }
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

// Those that restore the terminal before they end the program: all but a closed pipe (the
// terminal is no pipe) and the file-size limit (ignored for the run).
constexpr std::array<int, 12> restoring_signals{
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,
};

// The handlers' only state, as a handler can only reach state that is static.
volatile sig_atomic_t cursor_hidden = 0;
volatile sig_atomic_t continued = 0;

void write_out(std::string_view bytes) {
    const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    static_cast<void>(wrote);
}

// Delivers `sig` again with its default action, from inside its handler: blocked while the
// handler runs, it stays pending until the unblock, which then acts as if no handler had
// been installed.
void act_by_default(int sig) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

// The handlers run in signal context: constant data and async-signal-safe calls only.
void restore_terminal_and_end(int sig) {
    const int saved_errno = errno;
    if (cursor_hidden != 0) {
        write_out(signal_restore_sequence);
    }
    act_by_default(sig);
    errno = saved_errno;
}

void handle_continue(int /*sig*/) {
    const int saved_errno = errno;
    if (cursor_hidden != 0) {
        write_out(signal_hide_sequence);
    }
    continued = continued + 1;
    errno = saved_errno;
}

struct sigaction handler_action(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = held_signals();
    action.sa_flags = SA_RESTART;
    return action;
}

void handle_stop(int sig) {
    const int saved_errno = errno;
    if (cursor_hidden != 0) {
        write_out(signal_restore_sequence);
    }
    // Stops here; continued, it goes on from here, and the next Ctrl-Z is handled again.
    act_by_default(sig);
    const struct sigaction again = handler_action(handle_stop);
    sigaction(sig, &again, nullptr);
    // Continued, SIGCONT waits for this handler to end and then hides the cursor again. Not
    // stopped at all (an orphaned process group does not stop), this does it.
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGCONT) != 1) {
        handle_continue(SIGCONT);
    }
    errno = saved_errno;
}

}  // namespace

void note_cursor_hidden(bool hidden) {
    cursor_hidden = hidden ? 1 : 0;
}

unsigned long times_continued() {
    return static_cast<unsigned long>(continued);
}

struct IgnoreFileSizeLimitSignal::Previous {
    struct sigaction action {};
    bool changed = false;
};

IgnoreFileSizeLimitSignal::IgnoreFileSizeLimitSignal() : previous_(std::make_unique<Previous>()) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    previous_->changed = sigaction(SIGXFSZ, &ignore, &previous_->action) == 0;
}

IgnoreFileSizeLimitSignal::~IgnoreFileSizeLimitSignal() {
    if (previous_->changed) {
        sigaction(SIGXFSZ, &previous_->action, nullptr);
    }
}

struct HoldEndingSignals::Saved {
    sigset_t mask{};
};

HoldEndingSignals::HoldEndingSignals() : saved_(std::make_unique<Saved>()) {
    const sigset_t hold = held_signals();
    sigprocmask(SIG_BLOCK, &hold, &saved_->mask);
}

HoldEndingSignals::~HoldEndingSignals() {
    sigprocmask(SIG_SETMASK, &saved_->mask, nullptr);
}

namespace {

struct Handled {
    int sig;
    void (*handler)(int);
};

constexpr std::size_t handled_count = restoring_signals.size() + 2;

constexpr std::array<Handled, handled_count> handled_signals() {
    std::array<Handled, handled_count> all{};
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        all[i] = {restoring_signals[i], restore_terminal_and_end};
    }
    all[restoring_signals.size()] = {SIGTSTP, handle_stop};
    all[restoring_signals.size() + 1] = {SIGCONT, handle_continue};
    return all;
}

}  // namespace

struct RestoreTerminalOnSignals::Previous {
    std::array<struct sigaction, handled_count> actions{};
    std::array<bool, handled_count> installed{};
};

RestoreTerminalOnSignals::RestoreTerminalOnSignals() : previous_(std::make_unique<Previous>()) {
    constexpr std::array<Handled, handled_count> handled = handled_signals();
    for (std::size_t i = 0; i < handled.size(); ++i) {
        if (sigaction(handled[i].sig, nullptr, &previous_->actions[i]) != 0 ||
            previous_->actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        const struct sigaction action = handler_action(handled[i].handler);
        previous_->installed[i] = sigaction(handled[i].sig, &action, nullptr) == 0;
    }
}

RestoreTerminalOnSignals::~RestoreTerminalOnSignals() {
    constexpr std::array<Handled, handled_count> handled = handled_signals();
    for (std::size_t i = 0; i < handled.size(); ++i) {
        if (previous_->installed[i]) {
            sigaction(handled[i].sig, &previous_->actions[i], nullptr);
        }
    }
}

}  // namespace tambrix
