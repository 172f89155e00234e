#pragma once

#include <windows.h>

namespace tambrix {

// The console's output settings as the program found them, put back on every way out: by
// the terminal as it goes, or by the handler of a control event that ends the program, which
// runs on a thread of its own and so can only find them here.
void remember_console(HANDLE console, DWORD mode, UINT code_page);
// Puts back what was remembered, once; later calls do nothing.
void put_console_back();
// Puts the console back for an event that ends the program, and when the cursor is hidden
// shows it again below the screen; does nothing when no live screen is up.
void restore_console_for_ending(bool cursor_hidden);

}  // namespace tambrix
