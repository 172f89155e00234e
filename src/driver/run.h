#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "screen/display.h"
#include "screen/text_screen.h"
#include "system/files.h"
#include "system/pause.h"

namespace tambrix {

// How a run ended.
enum ExitStatus : int {
    exit_ok = 0,
    exit_failure = 1,    // the log or a bulletin file could not be used
    exit_bad_usage = 2,  // no report switch
};

// Everything a run touches outside its own memory.
struct RunEnv {
    TextScreen& screen;
    Files& files;
    Display& display;
    Pause& pause;
    std::ostream& errors;         // error lines, for cron mail and scripts
    std::string directory = ".";  // where callers.log is read and the bulletins written
};

// The whole program: the arguments after its name, and an exit status.
int run(std::span<const std::string_view> arguments, RunEnv& env);

}  // namespace tambrix
