/*
 * Gives the help text its cron wording: a remark for -q and a crontab example made of whole lines.
 */
#include "driver/help.h"

namespace tambrix {

SchedulingHelp scheduling_help() {
    return {"(for cron)",
            "Example, a crontab line (with the full path: cron's PATH is short):\n"
            "  0 4 * * * /usr/bin/tambrix -q -C /srv/bbs /G /T /B /D /P My Board\n"
            "To publish the web page too, add --html /var/www/html/stats.html before /G.\n"};
}

}  // namespace tambrix
