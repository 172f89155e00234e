#pragma once

#include "screen/text_screen.h"

namespace tambrix {

// As the banner shows them.
inline constexpr char program_title[] = "KZ Callers Statistics Displayer";
inline constexpr char program_version[] = "1.02";

// The boxed title banner, rows 1 to 14 of a cleared screen.
void show_banner(TextScreen& screen);
// The usage screen, from where the banner leaves the cursor.
void show_usage(TextScreen& screen);

}  // namespace tambrix
