#pragma once

namespace tambrix {

// Started from Explorer, the program gets a console window of its own, which closes the
// moment it ends: the sysop would see the screen flash and vanish. There, and only there,
// this waits for a key, saying so in one line; a console that holds another process too
// (cmd, PowerShell, a task's cmd), one nobody sees, or none at all, is left at once. POSIX
// has no such window: nothing happens.
void wait_for_key_if_console_is_own();

}  // namespace tambrix
