#pragma once

#include <string>

namespace tambrix {

// Why a call of the operating system failed, in that system's own terms: errno on POSIX,
// the thread's last-error code on Windows. Code 0 is a failure the system gave no reason
// for (a log that is no regular file, a write that took nothing).
struct SystemError {
    int code = 0;
    friend bool operator==(const SystemError&, const SystemError&) = default;
};

// The system's own words for the error ("Permission denied"); empty for code 0.
std::string reason_of(SystemError error);

}  // namespace tambrix
