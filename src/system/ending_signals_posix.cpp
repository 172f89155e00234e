#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <thread>
#include <utility>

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

// The handlers' only state, as a handler can only reach state that is static. The program
// itself changes it only with the signals held, so that no handler sees it half changed.
volatile sig_atomic_t cursor_hidden = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;
// The pipe a continue wakes the WakeOnContinue thread through; -1 when there is none. Its
// write end never blocks: a wake-up already waiting is enough.
volatile sig_atomic_t continue_wake_fd = -1;
// Whether the terminal's input settings are the program's, and what they were before.
volatile sig_atomic_t input_quiet = 0;
struct termios input_before {};

// Whether this process may change the terminal's settings: only from its foreground, or the
// change would stop it (SIGTTOU) or, with that signal held, reach behind the shell's back.
bool in_foreground() {
    const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
    return foreground > 0 && foreground == getpgrp();
}

// What is typed while the live screen is shown is neither echoed over it nor read as a line;
// Ctrl-C, Ctrl-\ and Ctrl-Z still send their signals.
void quiet_input() {
    if (input_quiet != 0 || !in_foreground() || tcgetattr(STDOUT_FILENO, &input_before) != 0) {
        return;
    }
    struct termios quiet = input_before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    // Now, not once the output has drained: a stopped terminal never drains.
    if (tcsetattr(STDOUT_FILENO, TCSANOW, &quiet) == 0) {
        input_quiet = 1;
    }
}

// The settings as they were, and the keys typed meanwhile dropped: they were meant for the
// live screen, not for the shell that reads the terminal next.
void restore_input() {
    if (input_quiet == 0) {
        return;
    }
    input_quiet = 0;
    if (in_foreground()) {
        tcflush(STDOUT_FILENO, TCIFLUSH);
        tcsetattr(STDOUT_FILENO, TCSANOW, &input_before);
    }
}

void write_out(std::string_view bytes) {
    const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    static_cast<void>(wrote);
}

// Output the user stopped (Ctrl-S) started again, as typing Ctrl-C or Ctrl-Z would: the
// terminal restarts it when its start-stop control is turned off, which is turned on again
// at once. tcflow() only restarts what tcflow() stopped.
void restart_output() {
    if (!in_foreground()) {
        return;
    }
    struct termios now {};
    if (tcgetattr(STDOUT_FILENO, &now) == 0 && (now.c_iflag & IXON) != 0) {
        struct termios without = now;
        without.c_iflag &= ~static_cast<tcflag_t>(IXON);
        if (tcsetattr(STDOUT_FILENO, TCSANOW, &without) == 0) {
            tcsetattr(STDOUT_FILENO, TCSANOW, &now);
        }
    }
    tcflow(STDOUT_FILENO, TCOON);
}

// The terminal back as it was before the program leaves it, ended or stopped. Its output
// runs again: else the cursor could never be given back, and this write would wait with
// every signal held.
void give_terminal_back() {
    restore_input();
    restart_output();
    write_out(signal_restore_sequence);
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
        give_terminal_back();
    }
    act_by_default(sig);
    errno = saved_errno;
}

void handle_continue(int /*sig*/) {
    const int saved_errno = errno;
    if (cursor_hidden != 0) {
        quiet_input();
        write_out(signal_hide_sequence);
    }
    continued = continued + 1;
    if (const int wake = continue_wake_fd; wake >= 0) {
        const ssize_t wrote = ::write(wake, "c", 1);
        static_cast<void>(wrote);
    }
    errno = saved_errno;
}

struct sigaction handler_action(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = held_signals();
    action.sa_flags = SA_RESTART;
    return action;
}

// The size is looked at where the next step is drawn; a handler can do no more than say so.
void handle_resize(int /*sig*/) {
    resized = resized + 1;
}

void handle_stop(int sig) {
    const int saved_errno = errno;
    if (cursor_hidden != 0) {
        give_terminal_back();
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
    const HoldEndingSignals hold;
    cursor_hidden = hidden ? 1 : 0;
    if (hidden) {
        quiet_input();
    } else {
        restore_input();
    }
}

unsigned long times_continued() {
    return static_cast<unsigned long>(continued);
}

unsigned long times_resized() {
    return static_cast<unsigned long>(resized);
}

struct WakeOnContinue::Watch {
    std::function<void()> wake;
    std::array<int, 2> pipe_fds{-1, -1};
    std::atomic<bool> stop{false};
    std::thread thread;

    void watch() const {
        for (;;) {
            pollfd ready{.fd = pipe_fds[0], .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
                return;
            }
            std::array<char, 64> drained{};
            while (::read(pipe_fds[0], drained.data(), drained.size()) > 0) {
            }
            if (stop.load()) {
                return;
            }
            wake();
        }
    }
};

WakeOnContinue::WakeOnContinue(std::function<void()> wake) : watch_(std::make_unique<Watch>()) {
    watch_->wake = std::move(wake);
    if (pipe2(watch_->pipe_fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        // No wake-up: the terminal is drawn afresh at the run's next step, as before.
        watch_->pipe_fds = {-1, -1};
        return;
    }
    // Every signal stays with the thread that runs the program: its handlers write to the
    // terminal with the program's own writes held off, which only that thread's mask can do.
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        watch_->thread = std::thread([watch = watch_.get()] { watch->watch(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(watch_->pipe_fds[0]);
        ::close(watch_->pipe_fds[1]);
        watch_->pipe_fds = {-1, -1};
        return;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const HoldEndingSignals hold;
    continue_wake_fd = watch_->pipe_fds[1];
}

WakeOnContinue::~WakeOnContinue() {
    if (watch_->pipe_fds[1] < 0) {
        return;
    }
    {
        const HoldEndingSignals hold;
        continue_wake_fd = -1;
    }
    watch_->stop.store(true);
    const ssize_t wrote = ::write(watch_->pipe_fds[1], "s", 1);
    static_cast<void>(wrote);
    watch_->thread.join();
    ::close(watch_->pipe_fds[0]);
    ::close(watch_->pipe_fds[1]);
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

constexpr std::size_t handled_count = restoring_signals.size() + 3;

constexpr std::array<Handled, handled_count> handled_signals() {
    std::array<Handled, handled_count> all{};
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        all[i] = {restoring_signals[i], restore_terminal_and_end};
    }
    all[restoring_signals.size()] = {SIGTSTP, handle_stop};
    all[restoring_signals.size() + 1] = {SIGCONT, handle_continue};
    all[restoring_signals.size() + 2] = {SIGWINCH, handle_resize};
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
