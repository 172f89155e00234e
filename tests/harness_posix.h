#pragma once

// What the tests of the POSIX implementation of the system add to the harness.
#include <string>

#include "harness.h"
#include "system/files_posix.h"

namespace tambrix::test {

// The path a name relative to an open directory stands for, as the seam's path-based tests
// know it: the directory's own path, then the name.
std::string path_at(int directory, const char* name);

}  // namespace tambrix::test
