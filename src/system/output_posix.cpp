/*
 * Hands the stream buffer's bytes to the descriptor and sorts how a write ended.
 */
#include <cerrno>
#include <string_view>

#include "system/output.h"
#include "system/write_all_posix.h"

namespace tambrix {

void SystemOutput::send(std::string_view bytes) {
    // Flushing an empty buffer ends up here with nothing to write.
    if (dropping_ || bytes.empty()) {
        return;
    }
    const WriteAll written = write_all(target_, bytes);
    if (!written.done) {
        dropping_ = true;
        if (written.failure) {
            failure_ = written.failure;
        } else {
            reader_gone_ = SystemError{EPIPE};
        }
    }
}

}  // namespace tambrix
