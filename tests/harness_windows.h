#pragma once

// What the tests of the Windows implementation of the system add to the harness.
#include <string>
#include <vector>

#include "harness.h"

namespace tambrix::test {

// Any program, named by its path, run as run_binary runs tambrix.
ProcessOutcome run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments);

// `count` runs of tambrix in `dir`, all started before the first is waited for.
std::vector<ProcessOutcome> run_binaries_at_once(const TempDir& dir, const std::vector<std::string>& arguments,
                                                 int count);

}  // namespace tambrix::test
