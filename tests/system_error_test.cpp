#include "system/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tambrix {
namespace {

// The words an error line quotes come from the system, not from a table of ours.
TEST(SystemError, ReasonIsTheSystemsOwnWordsAndNothingForNoCode) {
    EXPECT_EQ(reason_of({EACCES}), "Permission denied");
    EXPECT_EQ(reason_of({ENOENT}), "No such file or directory");
    EXPECT_EQ(reason_of({}), "");
}

}  // namespace
}  // namespace tambrix
