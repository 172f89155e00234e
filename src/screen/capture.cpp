/*
 * Copies a range of screen rows, cell by cell, into bytes that then replace a file in one call.
 */
#include "screen/capture.h"

namespace tambrix {

std::string capture_rows(const TextScreen& screen, int top, int bottom) {
    std::string bytes;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 1; x <= capture_columns; ++x) {
            bytes += static_cast<char>(screen.at(x, y));
        }
        bytes += "\r\n";
    }
    return bytes;
}

Replacement write_screen_to_disk(TextScreen& screen, Files& files, const std::string& path, int top, int bottom) {
    const std::string bytes = capture_rows(screen, top, bottom);
    // An empty range leaves the cursor alone, yet still replaces the file, with no bytes.
    if (top <= bottom) {
        screen.move(capture_columns, bottom);
    }
    return files.replace(path, bytes);
}

}  // namespace tambrix
