#pragma once

#include <string>
#include <vector>

namespace tambrix {

// The arguments after the program's name, in UTF-8 whatever form the platform passes them in
// (Windows: its UTF-16 command line, not the lossy ANSI argv).
std::vector<std::string> program_arguments(int argc, char* argv[]);

// Standard output and standard error carry the bytes the program writes as they are (on
// Windows no CR goes in before each LF), so the final screen, the JSON and the error lines
// are the same bytes on every platform.
void standard_streams_as_bytes();

// Descriptors 0 to 2 that the program was started without are opened on the null device, so
// that no file the run opens (the callers log) can become its standard output or error.
// Says which of standard output and error were missing.
struct MissingStandard {
    bool output = false;
    bool error = false;
};
MissingStandard open_missing_standard_descriptors();

}  // namespace tambrix
