#pragma once

// What the tests of the Windows implementation of the system add to the harness.
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace tambrix::test {

// Any program, named by its path, run as run_binary runs tambrix.
ProcessOutcome run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments);

// A child's standard output or error: a file of the test's own beside the scratch folder,
// read back into the outcome; none at all (a parent that gave none); or the file `name` of
// the scratch folder, opened to append as cmd opens it for `>>name`.
struct StandardHandle {
    enum class Kind { own, none, append };
    Kind kind = Kind::own;
    std::string name;
};

// tambrix run as run_binary runs it, with these standard handles.
ProcessOutcome run_binary_with(const TempDir& dir, const std::vector<std::string>& arguments, const StandardHandle& out,
                               const StandardHandle& err);

// `count` runs of tambrix in `dir`, all started before the first is waited for.
std::vector<ProcessOutcome> run_binaries_at_once(const TempDir& dir, const std::vector<std::string>& arguments,
                                                 int count);
// A run of tambrix in `dir`, ended at once as a crash or a power cut ends it (TerminateProcess)
// as soon as `when` holds; `ended` tells whether it was.
ProcessOutcome run_binary_ended_when(const TempDir& dir, const std::vector<std::string>& arguments,
                                     const std::function<bool()>& when, bool& ended);

// Runs of tambrix in `dir`, one for each list of arguments, all started before the first is
// waited for.
std::vector<ProcessOutcome> run_binaries_at_once(const TempDir& dir, const std::vector<std::vector<std::string>>& runs);

}  // namespace tambrix::test
