#pragma once

#include <iosfwd>
#include <string>

#include "screen/text_screen.h"

namespace tambrix {

// Where the user sees the text screen. The run tells it of every step a person could see;
// the screen itself knows nothing of terminals.
class Display {
public:
    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    virtual ~Display() = default;

    // The screen as it stands now should be visible (the banner during its pause, a status
    // message while its scan runs, a finished page).
    virtual void show(const TextScreen& /*screen*/) {}
    // The run is over: the screen as it stands is the last thing the user is shown.
    virtual void finish(const TextScreen& /*screen*/) {}
};

// For cron jobs and pipes: no escape sequence ever, only the final screen as UTF-8 text.
class PlainDump final : public Display {
public:
    explicit PlainDump(std::ostream& out) : out_(out) {}
    void finish(const TextScreen& screen) override;

private:
    std::ostream& out_;
};

// The 25 rows of the screen as UTF-8 lines, trailing blanks dropped.
std::string screen_to_utf8_text(const TextScreen& screen);

}  // namespace tambrix
