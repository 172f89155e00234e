#include "system/process.h"

#include <fcntl.h>

#include <cerrno>

namespace tambrix {

std::vector<std::string> program_arguments(int argc, char* argv[]) {
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

void standard_streams_as_bytes() {}

MissingStandard open_missing_standard_descriptors() {
    MissingStandard missing;
    for (int fd = 0; fd <= 2; ++fd) {
        // The lowest free descriptor is this one, those below it being open by now.
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            static_cast<void>(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
            missing.output = missing.output || fd == 1;
            missing.error = missing.error || fd == 2;
        }
    }
    return missing;
}

}  // namespace tambrix
