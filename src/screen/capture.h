#pragma once

#include <string>

#include "log/file_ops.h"
#include "screen/text_screen.h"

namespace tambrix {

enum class CaptureResult {
    ok,
    cannot_open,   // no file could have been made under that name
    cannot_write,  // the file could not be written out; the old one, if any, is untouched
};

inline constexpr int capture_columns = 78;

// The bytes of a bulletin file: rows top to bottom, columns 1 to 78 as the cells hold
// them, each row ended by CR LF.
std::string capture_rows(const TextScreen& screen, int top, int bottom);

// Reads rows top to bottom of the screen back into the bulletin file at `path`. The file
// is replaced as a whole or not at all: a crash, a full disk or a signal part way leaves the
// old file as it was and no temporary file behind.
CaptureResult write_screen_to_disk(TextScreen& screen, FileOps& files, const std::string& path, int top, int bottom);

}  // namespace tambrix
