#include <windows.h>

#include <atomic>
#include <memory>

#include "system/console_windows.h"
#include "system/ending_signals.h"
#include "system/terminal_output.h"
#include "system/write_all_windows.h"

namespace tambrix {

namespace {

struct SavedConsole {
    HANDLE console = INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    UINT code_page = 0;
    std::atomic<bool> to_put_back{false};
};

// Shared with the control-event handler, which runs on a thread of its own; never destroyed,
// like that handler's own state.
SavedConsole& saved_console() {
    static SavedConsole* const saved = new SavedConsole;
    return *saved;
}

// A console that takes the escape sequences of a terminal and UTF-8, while it lives; the
// console's own settings come back when it goes.
class ConsoleTerminal final : public TerminalOutput {
public:
    explicit ConsoleTerminal(HANDLE console) : console_(console) {
        DWORD mode = 0;
        if (GetConsoleMode(console_, &mode) == 0) {
            return;
        }
        remember_console(console_, mode, GetConsoleOutputCP());
        // Without DISABLE_NEWLINE_AUTO_RETURN a glyph in the last column moves the cursor on at
        // once, and in the bottom row scrolls the console; with it the cursor waits there as
        // a terminal's does, which is what the live mirror expects.
        SetConsoleMode(console_, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                     DISABLE_NEWLINE_AUTO_RETURN);
        SetConsoleOutputCP(CP_UTF8);
    }
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;
    ~ConsoleTerminal() override { put_console_back(); }

    bool write(std::string_view bytes) override {
        const HoldEndingSignals hold;
        DWORD error = 0;
        if (write_all(console_, bytes, error)) {
            return true;
        }
        failure_ = SystemError{static_cast<int>(error)};
        return false;
    }
    [[nodiscard]] std::optional<SystemError> failure() const override { return failure_; }
    // The control-event handler gives the cursor back only when it is hidden.
    void note_cursor_hidden(bool hidden) override { tambrix::note_cursor_hidden(hidden); }

    TerminalSize size() override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(console_, &info) == 0) {
            return {};
        }
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        if (columns <= 0 || rows <= 0) {
            return {};
        }
        return {.columns = columns, .rows = rows};
    }

private:
    HANDLE console_;
    std::optional<SystemError> failure_;
};

}  // namespace

void remember_console(HANDLE console, DWORD mode, UINT code_page) {
    SavedConsole& saved = saved_console();
    saved.console = console;
    saved.mode = mode;
    saved.code_page = code_page;
    saved.to_put_back.store(true);
}

void put_console_back() {
    SavedConsole& saved = saved_console();
    if (saved.to_put_back.exchange(false)) {
        SetConsoleMode(saved.console, saved.mode);
        if (saved.code_page != 0) {
            SetConsoleOutputCP(saved.code_page);
        }
    }
}

void restore_console_for_ending(bool cursor_hidden) {
    SavedConsole& saved = saved_console();
    if (saved.to_put_back.load()) {
        if (cursor_hidden) {
            DWORD ignored = 0;
            write_all(saved.console, signal_restore_sequence, ignored);
        }
        put_console_back();
    }
}

bool standard_output_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// A console that takes the escape sequences of a terminal (Windows 10 on) gets the live
// screen; an older one the plain final screen, as a dumb terminal does.
const char* terminal_type() {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) == 0) {
        return nullptr;
    }
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
            return "dumb";
        }
        SetConsoleMode(console, mode);
    }
    return "windows-console";
}

std::unique_ptr<TerminalOutput> standard_output_terminal() {
    return std::make_unique<ConsoleTerminal>(GetStdHandle(STD_OUTPUT_HANDLE));
}

// The console is switched to UTF-8 while the live screen is up, where the system allows.
bool user_locale_is_utf8() {
    return GetConsoleOutputCP() == CP_UTF8;
}

}  // namespace tambrix
