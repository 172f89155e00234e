#pragma once

#include <string>
#include <string_view>

#include "screen/text_screen.h"

namespace tambrix {

// The SGR parameters of each kind of cell, in the sixteen colours of ANSI.SYS, chosen for
// a black background. Each starts from the default colours, so that no attribute of the
// cell before lingers (ANSI.SYS knows no code that ends bold alone).
std::string_view colour_of(CellKind kind);

// The bytes of a colour bulletin: the rows of capture_rows(), each cell in its kind's
// colour. A colour is set only where a visible cell needs a new one, and each row ends in
// the default colours, so that a display that stops at any row is left as it was. A cell
// holding a control byte is written as a blank: no header word may start a sequence or
// move the caller's cursor.
std::string capture_ansi_rows(const TextScreen& screen, int top, int bottom);

}  // namespace tambrix
