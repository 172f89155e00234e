/*
 * Renders the screen as UTF-8 lines, which the plain display writes and flushes at the finish.
 */
#include "screen/display.h"

#include <ostream>

#include "screen/cp437.h"

namespace tambrix {

std::string screen_to_utf8_text(const TextScreen& screen) {
    std::string text;
    for (int y = 1; y <= screen_rows; ++y) {
        std::string line;
        for (char cell : screen.row(y)) {
            line += cp437_to_utf8(static_cast<unsigned char>(cell));
        }
        // In a blank row the search gives npos, and npos + 1 wraps to 0, erasing the whole line.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    }
    return text;
}

void PlainDump::finish(const TextScreen& screen) {
    out_ << screen_to_utf8_text(screen) << std::flush;
}

}  // namespace tambrix
