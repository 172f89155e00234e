#pragma once

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "screen/display.h"
#include "screen/text_screen.h"
#include "system/terminal_output.h"

namespace tambrix {

// The text screen shown live in the top-left cells of a terminal, as the DOS console showed
// it while the program worked. Only cells that differ from what the terminal already shows
// are sent, in one write per visible step. Whatever a cell holds reaches the terminal as a
// glyph, never as a control character. The terminal is cleared at the first step (no
// alternate screen: the last page stays in view), the cursor is hidden while the program
// runs, and it is shown again below the drawn page when the run ends or the mirror goes away.
class LiveMirror final : public Display {
public:
    // `utf8`: the terminal shows Unicode; otherwise every byte outside printable ASCII
    // goes as a plain stand-in.
    LiveMirror(TerminalOutput& out, bool utf8) : out_(out), utf8_(utf8) {}
    LiveMirror(const LiveMirror&) = delete;
    LiveMirror& operator=(const LiveMirror&) = delete;
    ~LiveMirror() override;

    void show(const TextScreen& screen) override;
    void finish(const TextScreen& screen) override;
    // Draws the terminal afresh from the screen last shown, if it may show something else
    // now (the program was stopped and continued); safe beside the other calls, from
    // another thread.
    void redraw();

private:
    void start(std::string& bytes);
    void draw_changes(const TextScreen& screen, std::string& bytes);
    void move_to(int x, int y, std::string& bytes);
    void restore(std::string& bytes);
    [[nodiscard]] int last_shown_row() const;
    void send(const std::string& bytes);

    // Held by every call: a redraw may come from another thread.
    std::mutex mutex_;
    TerminalOutput& out_;
    bool utf8_;
    bool started_ = false;   // the terminal has been cleared and the cursor hidden
    bool restored_ = false;  // the cursor is back, below the page
    bool broken_ = false;    // a write failed: the terminal is gone, the run goes on without it
    TerminalSize size_;      // the size the frame was drawn for
    int cursor_x_ = 0;       // where the terminal's cursor is, 0 when not known
    int cursor_y_ = 0;
    // What the terminal shows in each cell of the screen that fits on it.
    std::array<std::array<unsigned char, screen_columns>, screen_rows> frame_{};
    // The screen as last shown, for a redraw between two steps.
    TextScreen last_;
};

// The live mirror is for a person at a terminal that understands cursor movement; cron,
// pipes and dumb terminals get the plain final dump.
bool wants_live_mirror(bool stdout_is_terminal, const char* term);

}  // namespace tambrix
