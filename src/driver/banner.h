#pragma once

#include "screen/text_screen.h"

namespace tambrix {

// The boxed title banner, rows 1 to 14 of a cleared screen.
void show_banner(TextScreen& screen);
// The usage screen, from where the banner leaves the cursor.
void show_usage(TextScreen& screen);

}  // namespace tambrix
