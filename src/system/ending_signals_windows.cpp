#include <windows.h>

#include <atomic>
#include <utility>

#include "system/console_events_windows.h"
#include "system/console_windows.h"
#include "system/ending_signals.h"

namespace tambrix {

// Windows has no signals to block: a console control event (Ctrl-C, Ctrl-Break, the window
// closed, logoff, shutdown) runs its handler on a new thread while the program goes on. What
// must not be cut short holds a lock; the handler takes that lock before it lets the event
// end the program, and never gives it back, so nothing it guards starts again meanwhile.
// A program started with Ctrl-C ignored gets no handler call for it, as before.

namespace {

struct EndingEvents {
    EndingEvents() {
        InitializeCriticalSection(&holding);
        // Installed once and for good: the handler only waits, then lets the system's own
        // handler end the program as it would have.
        SetConsoleCtrlHandler(on_event, TRUE);
    }
    static BOOL WINAPI on_event(DWORD event);

    CRITICAL_SECTION holding{};
    std::atomic<int> restoring{0};           // live RestoreTerminalOnSignals
    std::atomic<bool> cursor_hidden{false};  // there is a cursor to give back
};

// Process-wide by nature, as the signal mask is; never destroyed, since a control event may
// come while the program's static objects are being torn down.
EndingEvents& ending_events() {
    static EndingEvents* const events = new EndingEvents;
    return *events;
}

BOOL WINAPI EndingEvents::on_event(DWORD event) {
    return end_on_console_event(event) ? TRUE : FALSE;
}

}  // namespace

bool end_on_console_event(unsigned long /*event*/) {
    EndingEvents& events = ending_events();
    EnterCriticalSection(&events.holding);
    if (events.restoring.load() > 0) {
        restore_console_for_ending(events.cursor_hidden.load());
    }
    // Not handled: the next handler, the system's, ends the process with the event's status.
    return false;
}

// Windows has no file-size limit signal: a write past a quota fails as any other write.
struct IgnoreFileSizeLimitSignal::Previous {};
IgnoreFileSizeLimitSignal::IgnoreFileSizeLimitSignal() = default;
IgnoreFileSizeLimitSignal::~IgnoreFileSizeLimitSignal() = default;

struct HoldEndingSignals::Saved {};

HoldEndingSignals::HoldEndingSignals() {
    EnterCriticalSection(&ending_events().holding);
}

HoldEndingSignals::~HoldEndingSignals() {
    LeaveCriticalSection(&ending_events().holding);
}

struct RestoreTerminalOnSignals::Previous {};

RestoreTerminalOnSignals::RestoreTerminalOnSignals() {
    ++ending_events().restoring;
}

RestoreTerminalOnSignals::~RestoreTerminalOnSignals() {
    --ending_events().restoring;
}

void note_cursor_hidden(bool hidden) {
    ending_events().cursor_hidden.store(hidden);
}

// No job control on Windows: the program is never stopped and continued.
unsigned long times_continued() {
    return 0;
}

// Kept, never called: nothing continues a program that nothing can stop.
struct WakeOnContinue::Watch {
    std::function<void()> wake;
};
WakeOnContinue::WakeOnContinue(std::function<void()> wake) : watch_(std::make_unique<Watch>(Watch{std::move(wake)})) {}
WakeOnContinue::~WakeOnContinue() = default;

// A console's resizes are not signalled; its size is looked at at each step.
unsigned long times_resized() {
    return 0;
}

}  // namespace tambrix
