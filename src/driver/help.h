#pragma once

#include <string_view>

namespace tambrix {

// The parts of --help that speak of the platform: what -q is for, a line that runs the
// program every night, a board's folder as the platform names it, and where the manual is.
struct SchedulingHelp {
    std::string_view quiet_use;      // after the -q option's description
    std::string_view example;        // whole lines
    std::string_view month_example;  // whole lines
    std::string_view manual;         // the last line
};
SchedulingHelp scheduling_help();

}  // namespace tambrix
