#include "driver/help.h"

namespace tambrix {

// A task has no mail for its error lines: cmd keeps them in a file. The command is too long
// for one line of this text, and cmd has no way to continue one.
SchedulingHelp scheduling_help() {
    return {"(for schtasks)",
            "Example (a scheduled task, made in cmd as the board's user, typed as one line):\n"
            "  schtasks /Create /TN tambrix /SC DAILY /ST 04:00 /TR \"cmd /c\n"
            "  C:\\Tools\\tambrix\\tambrix.exe -q -C D:\\BBS /G /T /B /D /P My Board\n"
            "  2>>D:\\BBS\\tambrix.err\"\n"
            "To publish the web page too, add --html C:\\inetpub\\wwwroot\\stats.html before /G.\n"};
}

}  // namespace tambrix
