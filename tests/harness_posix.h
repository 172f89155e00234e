#pragma once

// What the tests of the POSIX implementation of the system add to the harness.
#include <string>

#include "harness.h"
#include "system/files_posix.h"

namespace tambrix::test {

// The real files, but pread fails with EIO once `good` reads have succeeded, EINTR
// `interrupts` times before that.
class FailingReads final : public PosixFiles {
public:
    explicit FailingReads(int good = 0, int interrupts = 0) : good_(good), interrupts_(interrupts) {}
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override;

private:
    int good_;
    int interrupts_;
};

// The path a name relative to an open directory stands for, as the seam's path-based tests
// know it: the directory's own path, then the name.
std::string path_at(int directory, const char* name);

}  // namespace tambrix::test
