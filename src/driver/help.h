#pragma once

#include <string_view>

namespace tambrix {

// The parts of --help that name the platform's own scheduler: what -q is for, and a line
// that runs the program every night.
struct SchedulingHelp {
    std::string_view quiet_use;  // after the -q option's description
    std::string_view example;    // whole lines
};
SchedulingHelp scheduling_help();

}  // namespace tambrix
