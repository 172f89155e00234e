#pragma once

#include <span>

#include "screen/text_screen.h"

namespace tambrix {

// Axes, scale and one bar per value, bars rising from row 18. `biggest` is the peak the
// scale is set by; `myflag` selects the placement for two-digit labels from bar 10 on.
// Nothing is ever drawn off the screen, whatever the arguments.
void bar_chart_to_screen(TextScreen& screen, std::span<const int> newbuffer, int count, int biggest, int myflag);

// The value printed at the top scale mark for a peak.
int chart_max(int biggest);
// The column of bar i.
int bar_column(int i, int count, int myflag);

}  // namespace tambrix
