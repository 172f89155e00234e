#include "screen/ansi.h"

#include <array>

#include "screen/capture.h"

namespace tambrix {

namespace {

// One entry per kind, in the order of CellKind. Box lines and axes stay in the background
// in cyan; what a caller looks for first is bright: the header in white, the counts and
// dates in yellow, the labels of the axes in light cyan. The bars go from green at the
// foot of the chart through yellow to red at its top; the stub of a bar under one block is
// dark green, so that next to nothing does not look like a bar.
constexpr std::array<std::string_view, 10> colours = {
    "0",       // blank
    "0",       // text
    "0;36",    // frame
    "0;1;37",  // title
    "0;1;36",  // label
    "0;1;33",  // figure
    "0;1;32",  // bar_low
    "0;1;33",  // bar_middle
    "0;1;31",  // bar_high
    "0;32",    // bar_stub
};

constexpr std::string_view default_colours = "0";

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string_view colour_of(CellKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < colours.size() ? colours[index] : default_colours;
}

std::string capture_ansi_rows(const TextScreen& screen, int top, int bottom) {
    std::string bytes;
    for (int y = top; y <= bottom; ++y) {
        std::string_view colour = default_colours;
        for (int x = 1; x <= capture_columns; ++x) {
            const unsigned char cell = screen.at(x, y);
            const unsigned char shown = is_control(cell) ? ' ' : cell;
            // A blank looks the same in every colour, with no background ever set.
            const std::string_view wanted = colour_of(screen.kind_at(x, y));
            if (shown != ' ' && wanted != colour) {
                bytes += "\x1B[";
                bytes += wanted;
                bytes += 'm';
                colour = wanted;
            }
            bytes += static_cast<char>(shown);
        }
        bytes += "\x1B[0m\r\n";
    }
    return bytes;
}

}  // namespace tambrix
