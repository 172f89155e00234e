// What the program does about signals, each tried in a child process: which ones wait while
// something must not be cut short, which ones give the terminal back, a stop and a continue,
// and the file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "child_process.h"
#include "harness.h"
#include "system/ending_signals.h"

namespace tambrix::test {
namespace {

void say(const std::string& text) {
    const ssize_t wrote = ::write(STDOUT_FILENO, text.data(), text.size());
    static_cast<void>(wrote);
}

Finished in_child(std::function<void()> body) {
    return run_child(".", Launch::function(std::move(body)));
}

// qemu's user-mode emulator keeps the last real-time signals for itself and never delivers
// them to the program it runs; a signal that never arrives cannot end a run, so there is
// nothing to hold.
bool delivered_here(int sig) {
    const Finished end = in_child([sig] {
        signal(sig, [](int) {
            const ssize_t wrote = ::write(STDOUT_FILENO, "arrived", 7);
            static_cast<void>(wrote);
        });
        raise(sig);
    });
    return end.out == "arrived";
}

// Every signal from outside whose default ends the program waits while a temporary file
// lives, and then ends it as it would have.
TEST(HoldEndingSignals, EveryOutsideSignalThatEndsTheProgramWaitsForTheScopeToEnd) {
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                          SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(sig));
        if (sig >= SIGRTMIN && !delivered_here(sig)) {
            continue;
        }
        const Finished end = in_child([sig] {
            {
                const HoldEndingSignals hold;
                raise(sig);
                say("still here");
            }
            say(" and past the scope");
        });
        EXPECT_EQ(end.out, "still here");
        EXPECT_EQ(end.signal, sig);
    }
}

TEST(IgnoreFileSizeLimitSignal, AWritePastTheLimitFailsInsteadOfEndingTheProgram) {
    TempDir dir;
    const std::string path = dir.file("out");
    const Finished end = in_child([path] {
        const rlimit limit{4, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        {
            const IgnoreFileSizeLimitSignal guard;
            const ssize_t first = ::write(fd, "12345678", 8);
            const ssize_t second = ::write(fd, "5678", 4);
            say(std::to_string(first) + " " + std::to_string(second) + (errno == EFBIG ? " EFBIG" : " ?"));
        }
        // Its old action back, the signal ends the program.
        const ssize_t ended = ::write(fd, "9", 1);
        static_cast<void>(ended);
        say(" not reached");
    });
    EXPECT_EQ(end.out, "4 -1 EFBIG");
    EXPECT_EQ(end.signal, SIGXFSZ);
}

// Each signal that ends the run gives the cursor back below the screen first, then ends it
// as it would have; with no cursor hidden there is nothing to give back.
TEST(RestoreTerminalOnSignals, ShowsTheCursorThenEndsAsTheSignalWould) {
    for (const int sig :
         {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR}) {
        SCOPED_TRACE(strsignal(sig));
        for (const bool hidden : {true, false}) {
            const Finished end = in_child([sig, hidden] {
                const RestoreTerminalOnSignals restore;
                note_cursor_hidden(hidden);
                raise(sig);
            });
            EXPECT_EQ(end.signal, sig);
            EXPECT_EQ(end.out, hidden ? signal_restore_sequence : "");
        }
    }
}

TEST(RestoreTerminalOnSignals, LeavesIgnoredSignalsIgnoredAndPutsHandlersBack) {
    // Started with SIGINT ignored (a background job of a script), the program keeps it so.
    const Finished ignored = in_child([] {
        signal(SIGINT, SIG_IGN);
        const RestoreTerminalOnSignals restore;
        note_cursor_hidden(true);
        raise(SIGINT);
    });
    EXPECT_EQ(ignored.signal, 0);
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.out, "");

    // Once the guard is gone, a signal does what it did before.
    const Finished after = in_child([] {
        { const RestoreTerminalOnSignals restore; }
        note_cursor_hidden(true);
        raise(SIGTERM);
    });
    EXPECT_EQ(after.signal, SIGTERM);
    EXPECT_EQ(after.out, "");
}

// Ctrl-Z: the cursor comes back, then the program stops; continued, it hides the cursor
// again and notes that the terminal must be drawn afresh; a second Ctrl-Z does the same.
TEST(RestoreTerminalOnSignals, StopsWithTheCursorShownAndHidesItWhenContinued) {
    Child child(".", Launch::function([] {
                    const RestoreTerminalOnSignals restore;
                    note_cursor_hidden(true);
                    for (int stop = 1; stop <= 2; ++stop) {
                        const unsigned long before = times_continued();
                        raise(SIGTSTP);
                        say("|continued " + std::to_string(times_continued() - before) + "|");
                    }
                }));
    ASSERT_TRUE(child.started());
    // Where the test runs in a process group the kernel counts as orphaned, a stop is not
    // carried out; the handler then gives the terminal back as a continue would, and the
    // stop itself is left to the tmux test.
    int stops = 0;
    for (;;) {
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WEXITED | WNOWAIT), 0)
            << strerror(errno);
        if (info.si_code != CLD_STOPPED) {
            break;
        }
        EXPECT_EQ(info.si_status, SIGTSTP);
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED), 0);
        ++stops;
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
    }
    EXPECT_TRUE(stops == 2 || stops == 0) << stops;
    const Finished end = child.finish();
    EXPECT_EQ(end.status, 0);
    const std::string once = std::string(signal_restore_sequence) + std::string(signal_hide_sequence) + "|continued 1|";
    EXPECT_EQ(end.out, once + once);
}

// Each continue wakes the watcher at once, on a thread that takes no signal, so that the
// handlers still run where the program's writes hold them off; gone, it is woken no more.
TEST(WakeOnContinue, EachContinueWakesAThreadThatTakesNoSignal) {
    const Finished end = in_child([] {
        const RestoreTerminalOnSignals restore;
        std::mutex mutex;
        std::condition_variable woken;
        int wakes = 0;
        bool every_signal_held = true;
        {
            const WakeOnContinue watch([&] {
                sigset_t mask;
                pthread_sigmask(SIG_SETMASK, nullptr, &mask);
                const bool held = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTSTP) == 1 &&
                                  sigismember(&mask, SIGCONT) == 1 && sigismember(&mask, SIGWINCH) == 1;
                const std::lock_guard lock(mutex);
                every_signal_held = every_signal_held && held;
                ++wakes;
                woken.notify_all();
            });
            for (int continues = 1; continues <= 2; ++continues) {
                raise(SIGCONT);
                std::unique_lock lock(mutex);
                woken.wait(lock, [&] { return wakes >= continues; });
            }
        }
        raise(SIGCONT);
        say("woken " + std::to_string(wakes) + (every_signal_held ? ", signals held" : ", signals taken"));
    });
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, "woken 2, signals held");
}

// A pseudo-terminal that a child takes for its controlling terminal and standard output, as
// the run's terminal is; the test keeps the other end, and looks at the settings from it.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            name_ = ptsname(master_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    [[nodiscard]] bool open() const { return !name_.empty(); }
    [[nodiscard]] int master() const { return master_; }

    // In the child: a session of its own, this terminal its controlling one and its standard
    // output, its process group in the terminal's foreground.
    void take() const {
        setsid();
        const int fd = ::open(name_.c_str(), O_RDWR);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }

    [[nodiscard]] termios settings() const {
        termios now{};
        const int fd = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
        tcgetattr(fd, &now);
        ::close(fd);
        return now;
    }

private:
    int master_ = -1;
    std::string name_;
};

// What the child says goes to standard error: its standard output is the terminal.
void tell(const std::string& text) {
    const ssize_t wrote = ::write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(wrote);
}

std::string modes(const termios& settings) {
    std::string text;
    text += (settings.c_lflag & ECHO) != 0 ? "echo " : "-echo ";
    text += (settings.c_lflag & ICANON) != 0 ? "icanon " : "-icanon ";
    text += (settings.c_lflag & ISIG) != 0 ? "isig" : "-isig";
    return text;
}

std::string modes_of_stdout() {
    termios now{};
    tcgetattr(STDOUT_FILENO, &now);
    return modes(now);
}

// Bytes typed and not yet read.
int unread(int fd) {
    int count = 0;
    ioctl(fd, FIONREAD, &count);
    return count;
}

// While the cursor is hidden, the terminal the run is in the foreground of neither echoes
// nor reads lines, and Ctrl-C still interrupts; shown again, or ended by a signal, the
// terminal has its settings back and what was typed meanwhile is gone.
TEST(RestoreTerminalOnSignals, QuietsTheTerminalsInputWhileTheCursorIsHidden) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    const std::string before = modes(pty.settings());
    ASSERT_EQ(before, "echo icanon isig");
    const int master = pty.master();
    const Finished shown = in_child([&pty, master] {
        pty.take();
        const RestoreTerminalOnSignals restore;
        note_cursor_hidden(true);
        tell(modes_of_stdout() + "|");
        // Continued after a SIGSTOP, which no handler sees: the settings to go back to are
        // still those from before the run.
        raise(SIGCONT);
        const ssize_t typed = ::write(master, "ls\r", 3);
        static_cast<void>(typed);
        // The terminal takes what is typed in its own time.
        for (int tries = 0; tries < 10000 && unread(STDOUT_FILENO) < 3; ++tries) {
            usleep(100);
        }
        tell(std::to_string(unread(STDOUT_FILENO)) + "|");
        note_cursor_hidden(false);
        tell(modes_of_stdout() + "|" + std::to_string(unread(STDOUT_FILENO)));
    });
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "-echo -icanon isig|3|echo icanon isig|0");

    const Finished ended = in_child([&pty] {
        pty.take();
        const RestoreTerminalOnSignals restore;
        note_cursor_hidden(true);
        tell(modes_of_stdout());
        raise(SIGTERM);
    });
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.err, "-echo -icanon isig");
    EXPECT_EQ(modes(pty.settings()), before);
}

// A run in the background (`tambrix /G &`) leaves the settings to the foreground: changing
// them would stop it, or with that signal held, change them behind the shell's back.
TEST(RestoreTerminalOnSignals, LeavesTheTerminalAloneFromTheBackground) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    const std::string before = modes(pty.settings());
    const Finished background = in_child([&pty] {
        pty.take();
        // Another process group of the session takes the terminal's foreground.
        const pid_t foreground = ::fork();
        if (foreground == 0) {
            setpgid(0, 0);
            pause();
            _exit(0);
        }
        setpgid(foreground, foreground);
        // Ignored, SIGTTOU would let a change through instead of stopping the run.
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(STDOUT_FILENO, foreground);
        {
            const RestoreTerminalOnSignals restore;
            note_cursor_hidden(true);
            tell(modes_of_stdout());
            note_cursor_hidden(false);
        }
        kill(foreground, SIGKILL);
        waitpid(foreground, nullptr, 0);
    });
    EXPECT_EQ(background.status, 0);
    EXPECT_EQ(background.signal, 0);
    EXPECT_EQ(background.err, before);
    EXPECT_EQ(modes(pty.settings()), before);
}

}  // namespace
}  // namespace tambrix::test
