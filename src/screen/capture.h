#pragma once

#include <string>

#include "screen/text_screen.h"
#include "system/files.h"

namespace tambrix {

inline constexpr int capture_columns = 78;

// The bytes of a bulletin file: rows top to bottom, columns 1 to 78 as the cells hold
// them, each row ended by CR LF.
std::string capture_rows(const TextScreen& screen, int top, int bottom);

// Reads rows top to bottom of the screen back into the bulletin file at `path`, which the
// system replaces as a whole or not at all.
Replacement write_screen_to_disk(TextScreen& screen, Files& files, const std::string& path, int top, int bottom);

}  // namespace tambrix
