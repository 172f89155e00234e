#include "driver/help.h"

namespace tambrix {

// A task has no mail for its error lines: tambrix-task.cmd, beside tambrix.exe in the zip,
// keeps them, dated, in a file of the user's own that a missing board folder or drive cannot
// take away. The command is too long for one line of this text, and cmd has no way to
// continue one. Inside /TR every quote is escaped for schtasks, and cmd /c is given the
// whole command in one more pair of quotes, which it strips.
SchedulingHelp scheduling_help() {
    return {"(for a task)",
            "Example (a scheduled task that runs whether you are logged on or not, made in\n"
            "cmd as the board's user, typed as one line; it asks for your password):\n"
            "  schtasks /Create /TN \"TAMBRIX bulletins\" /SC DAILY /ST 04:00\n"
            "  /RU \"%USERDOMAIN%\\%USERNAME%\" /RP *\n"
            "  /TR \"cmd /d /c \\\"\\\"C:\\TAMBRIX\\tambrix-task.cmd\\\" -C \\\"D:\\BBS\\\" /G /T /B /D\n"
            "  /P My Board\\\"\"\n"
            "Its error lines, each run's under its date and time, are in\n"
            "%LOCALAPPDATA%\\tambrix\\tambrix.err. tambrix-task.xml in the zip is the same\n"
            "task, made up when missed and run on battery too (README.txt says how to\n"
            "import it).\n"
            "For the web page too, add --html C:\\inetpub\\wwwroot\\stats.html before /G.\n",
            "November's bulletins beside the all-time ones, in D:\\BBS\\month:\n"
            "  tambrix -q -C D:\\BBS -o month --since 2026-11-01 --until 2026-11-30 /G\n",
            "See README.txt and tambrix.txt beside tambrix.exe for the full manual.\n"};
}

}  // namespace tambrix
