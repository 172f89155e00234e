#pragma once

// What the tests of the Windows implementation of the system add to the harness.
#include <string>
#include <vector>

#include "harness.h"

namespace tambrix::test {

// Any program, named by its path, run as run_binary runs tambrix.
ProcessOutcome run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tambrix::test
