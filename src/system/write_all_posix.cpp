/*
 * Loops on write until no bytes are left, then sorts a failed call into retry, wait, quiet stop or
 * reported error.
 */
#include "system/write_all_posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tambrix {

WriteAll write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A timeout of -1 waits without limit. An error on the descriptor also ends the wait,
            // and the next write then reports it.
            pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
            return {.done = false, .failure = SystemError{errno}};
        }
        if (wrote < 0 && errno == EPIPE) {
            return {.done = false, .failure = std::nullopt};
        }
        // A return of 0 sets no errno, so a stale value is not passed on.
        return {.done = false, .failure = SystemError{wrote < 0 ? errno : 0}};
    }
    return {.done = true, .failure = std::nullopt};
}

}  // namespace tambrix
