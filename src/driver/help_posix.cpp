/*
 * Gives the help text for POSIX systems, built around cron.
 */
#include "driver/help.h"

namespace tambrix {

SchedulingHelp scheduling_help() {
    // The literals fill the fields by position, so their order must follow SchedulingHelp; being
    // literals, they outlive the returned views.
    return {"(for cron)",
            "Example, a crontab line (with the full path: cron's PATH is short):\n"
            "  0 4 * * * /usr/bin/tambrix -q -C /srv/bbs /G /T /B /D /P My Board\n"
            "To publish the web page too, add --html /var/www/html/stats.html before /G.\n",
            "November's bulletins beside the all-time ones, in /srv/bbs/month:\n"
            "  tambrix -q -C /srv/bbs -o month --since 2026-11-01 --until 2026-11-30 /G\n",
            "See tambrix(1) for the full manual.\n"};
}

}  // namespace tambrix
