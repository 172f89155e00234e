#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "system/error.h"

namespace tambrix {

// A terminal whose size cannot be learnt is taken for the classic 80 by 25.
struct TerminalSize {
    int columns = 80;
    int rows = 25;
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
    // Why the write that returned false failed; nothing while every write went through.
    [[nodiscard]] virtual std::optional<SystemError> failure() const { return std::nullopt; }
    // Whether the terminal may show something else than what it was sent, since this was
    // last asked: the program was stopped and continued, and the shell drew on it meanwhile.
    virtual bool lost_what_it_showed() { return false; }
    // Whether the terminal has been resized since this was last asked, even if it is back to
    // the size it had: a terminal may reflow or drop what it showed on any resize.
    virtual bool was_resized() { return false; }
    // Told when the cursor is hidden and when it is shown again, so that what ends or stops
    // the program knows whether there is a cursor to give back.
    virtual void note_cursor_hidden(bool /*hidden*/) {}
};

// Whether standard output is a terminal at all.
bool standard_output_is_terminal();
// What kind of terminal it is, as TERM names it ("dumb" takes no cursor movement); null when
// not known. On Windows a console that takes the escape sequences of a terminal.
const char* terminal_type();
// The terminal on standard output.
std::unique_ptr<TerminalOutput> standard_output_terminal();
// Whether a locale's character set (nl_langinfo(CODESET) on POSIX) is UTF-8.
bool codeset_is_utf8(std::string_view codeset);
// Whether the user's locale shows UTF-8. Read once at the start; the program then goes on
// in the "C" locale, so that nothing else it does depends on where it runs.
bool user_locale_is_utf8();

}  // namespace tambrix
