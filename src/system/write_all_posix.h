#pragma once

#include <optional>
#include <string_view>

#include "system/error.h"

namespace tambrix {

struct WriteAll {
    bool done = false;  // every byte went
    // Why not, where it is to be reported: a reader that went away (EPIPE) is not, and a
    // write that took nothing has code 0.
    std::optional<SystemError> failure;
};

// Writes all of `bytes` to the descriptor: an interrupted write is retried, and one that
// would block (a descriptor shared with a non-blocking program) waits until it drains.
WriteAll write_all(int fd, std::string_view bytes);

}  // namespace tambrix
