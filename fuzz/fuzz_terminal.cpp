// The terminal path over any history of screens: what the live mirror and the plain dump
// send, replayed on the model terminal of the tests.
//
// Input, through FuzzedDataProvider: whether the terminal shows UTF-8, its size (1 x 1 to
// 200 x 60), then steps until the input runs out: changes to the screen (clear, text printed
// anywhere, single bytes), a resize of the terminal, a visible step, a terminal that stops
// taking writes. The run ends with the mirror's finish or with the mirror going away without
// one (the way out of an exception). The last screen also goes through the plain dump, and
// the rest of the input is a locale's character set name.
//
// After every visible step the terminal must show exactly the screen's top-left cells that
// fit on it, reached by drawing only the changed cells, in one write, with the cursor hidden
// and nothing but the few sequences the mirror is meant to send. At the end the cursor is
// shown again, on the first column under the page. The plain dump is the 25 rows as UTF-8
// lines with no control byte but the line feed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "model_terminal.h"
#include "screen/display.h"
#include "screen/terminal.h"
#include "screen/text_screen.h"

namespace {

using tambrix::TerminalSize;
using tambrix::TextScreen;
using tambrix::test::ModelTerminal;

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_terminal: %s\n", what.c_str());
    std::abort();
}

void check(bool condition, const std::string& what) {
    if (!condition) {
        fault(what);
    }
}

void check_no_faults(const ModelTerminal& model) {
    if (!model.faults.empty()) {
        fault("the terminal was sent what it cannot show as meant: " + model.faults.front());
    }
}

class FuzzedTerminal final : public tambrix::TerminalOutput {
public:
    FuzzedTerminal(int columns, int rows) : model(columns, rows) {}

    bool write(std::string_view bytes) override {
        check(!gone_reported, "a write after the terminal was found gone");
        ++writes;
        if (gone) {
            gone_reported = true;
            return false;
        }
        model.feed(bytes);
        return true;
    }
    TerminalSize size() override { return {.columns = model.columns(), .rows = model.rows()}; }

    ModelTerminal model;
    int writes = 0;
    bool gone = false;           // writes fail from now on, as on a hung-up line
    bool gone_reported = false;  // the mirror has been told so by a failed write
};

bool blank(unsigned char cell) {
    return cell == ' ' || cell == 0;
}

// The cells the terminal must be sent at a step: those in view that differ from what it
// shows, where after a resize it shows nothing.
struct Shown {
    std::array<std::array<unsigned char, tambrix::screen_columns>, tambrix::screen_rows> cells{};
    TerminalSize size{0, 0};

    int changes(const TextScreen& screen, TerminalSize now) {
        if (now != size) {
            for (auto& line : cells) {
                line.fill(' ');
            }
            size = now;
        }
        int changed = 0;
        for (int y = 1; y <= std::min(now.rows, tambrix::screen_rows); ++y) {
            for (int x = 1; x <= std::min(now.columns, tambrix::screen_columns); ++x) {
                const unsigned char cell = screen.at(x, y);
                unsigned char& old = cells[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
                if (cell != old && !(blank(cell) && blank(old))) {
                    ++changed;
                }
                old = cell;
            }
        }
        return changed;
    }
};

int last_visible_row(const TextScreen& screen, TerminalSize size) {
    for (int y = std::min(size.rows, tambrix::screen_rows); y >= 1; --y) {
        for (int x = 1; x <= std::min(size.columns, tambrix::screen_columns); ++x) {
            if (!blank(screen.at(x, y))) {
                return y;
            }
        }
    }
    return 0;
}

void check_crop(const ModelTerminal& model, const TextScreen& screen, bool utf8, int shift = 0) {
    if (const auto mismatch = tambrix::test::crop_mismatch(model, screen, utf8, shift)) {
        fault(*mismatch);
    }
}

// The cursor back, on the first column of the line under the page; a page that reaches the
// terminal's bottom row scrolls up by one.
void check_finished_below_page(const ModelTerminal& model, const TextScreen& screen, bool utf8) {
    check(model.cursor_visible, "the cursor is still hidden at the end");
    check(model.cursor_x() == 1, "the cursor does not end in the first column");
    check(model.line_feeds <= 1, "more than one line feed");
    const int last = last_visible_row(screen, {model.columns(), model.rows()});
    if (last == 0) {
        check(model.cursor_y() == 1 && model.line_feeds == 0, "an empty page does not end at the top");
    } else if (last < model.rows()) {
        check(model.cursor_y() == last + 1 && model.scrolls == 0, "the cursor does not end under the page");
        check_crop(model, screen, utf8);
    } else {
        check(model.cursor_y() == model.rows() && model.scrolls == 1, "a full terminal did not scroll once");
        check_crop(model, screen, utf8, 1);
    }
}

void change_screen(FuzzedDataProvider& input, TextScreen& screen) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            screen.clear();
            break;
        case 1:
            screen.move(input.ConsumeIntegralInRange(0, 81), input.ConsumeIntegralInRange(0, 26));
            screen.print(input.ConsumeRandomLengthString(160));
            break;
        case 2:
            screen.move(input.ConsumeIntegralInRange(1, 80), input.ConsumeIntegralInRange(1, 25));
            screen.put_char(input.ConsumeIntegral<unsigned char>());
            break;
        default:
            // Lines that scroll the screen.
            screen.move(1, 25);
            for (int lines = input.ConsumeIntegralInRange(1, 4); lines > 0; --lines) {
                screen.print("a line that moves up\n");
            }
            break;
    }
}

void check_plain_dump(const TextScreen& screen) {
    std::ostringstream out;
    tambrix::PlainDump dump(out);
    dump.show(screen);
    check(out.str().empty(), "the plain dump wrote before the end");
    dump.finish(screen);
    const std::string bytes = out.str();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        check((byte >= 0x20 && byte != 0x7F) || byte == '\n', "a control byte in the plain dump");
    }
    check(std::count(bytes.begin(), bytes.end(), '\n') == tambrix::screen_rows, "the plain dump is not 25 lines");
    check(bytes.empty() || bytes.back() == '\n', "the plain dump's last line has no line feed");
    // On an 80-column terminal, as a tty turns each line feed into CR LF, it shows the screen.
    ModelTerminal model(tambrix::screen_columns, tambrix::screen_rows + 1);
    model.feed("\x1b[H\x1b[2J");
    model.onlcr = true;
    model.feed(bytes);
    check_no_faults(model);
    check_crop(model, screen, true);
    check(model.cursor_x() == 1 && model.cursor_y() == tambrix::screen_rows + 1, "the plain dump ends elsewhere");
}

void check_codeset(std::string_view codeset) {
    std::string upper(codeset);
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const bool utf8 = upper == "UTF-8" || upper == "UTF8";
    check(tambrix::codeset_is_utf8(codeset) == utf8, "a character set taken for what it is not");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool utf8 = input.ConsumeBool();
    const int columns = input.ConsumeIntegralInRange(1, 200);
    const int rows = input.ConsumeIntegralInRange(1, 60);

    FuzzedTerminal terminal(columns, rows);
    TextScreen screen;
    screen.hide_cursor();
    Shown shown;
    bool finished = false;
    {
        auto mirror = std::make_unique<tambrix::LiveMirror>(terminal, utf8);
        int steps = 0;
        while (input.remaining_bytes() > 0 && !finished) {
            const int pick = input.ConsumeIntegralInRange(0, 15);
            if (pick < 8) {
                change_screen(input, screen);
            } else if (pick == 8) {
                const TerminalSize now{input.ConsumeIntegralInRange(1, 200), input.ConsumeIntegralInRange(1, 60)};
                // Resized and back before the next step, the terminal looks unchanged to any
                // program that asks for its size; what it shows then is its own business.
                if (now != shown.size) {
                    terminal.model.resize(now.columns, now.rows);
                }
            } else if (pick == 9) {
                terminal.gone = true;
            } else if (pick == 10) {
                finished = true;
            } else {
                const int writes_before = terminal.writes;
                const int glyphs_before = terminal.model.glyphs;
                // A new size is drawn afresh, starting with a clear even when nothing else changed.
                const bool resized = terminal.size() != shown.size;
                const int changed = shown.changes(screen, terminal.size());
                mirror->show(screen);
                ++steps;
                if (terminal.gone_reported) {
                    continue;
                }
                if (terminal.gone) {
                    check(terminal.writes == writes_before, "a write to a gone terminal not seen as failed");
                    continue;
                }
                check_no_faults(terminal.model);
                check_crop(terminal.model, screen, utf8);
                check(terminal.model.glyphs - glyphs_before == changed, "more drawn than what changed");
                check(terminal.writes - writes_before == (changed > 0 || resized ? 1 : 0),
                      "a step not sent in one write");
                check(!terminal.model.cursor_visible, "the cursor shows while the program runs");
                check(terminal.model.line_feeds == 0, "a line feed while the program runs");
            }
        }
        if (finished) {
            const int writes_before = terminal.writes;
            mirror->finish(screen);
            if (!terminal.gone) {
                check(terminal.writes - writes_before == 1, "the end not sent in one write");
                check_no_faults(terminal.model);
                check_finished_below_page(terminal.model, screen, utf8);
            }
            mirror->finish(screen);
            mirror->show(screen);
            check(terminal.writes - writes_before <= 1, "a write after the end");
        } else {
            const bool drawn = terminal.writes > 0;
            mirror.reset();
            if (drawn && !terminal.gone) {
                // Going away without a finish, the mirror still gives the cursor back.
                check_no_faults(terminal.model);
                check(terminal.model.cursor_visible, "the cursor is still hidden after the mirror went away");
                check(terminal.model.cursor_x() == 1, "the cursor does not end in the first column");
            }
        }
    }
    check_plain_dump(screen);
    check_codeset(input.ConsumeRemainingBytesAsString());
    return 0;
}
