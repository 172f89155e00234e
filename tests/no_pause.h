#pragma once

#include "system/pause.h"

namespace tambrix::test {

// The banner's second, skipped and counted: a run in a test or a fuzz target never waits.
class NoPause final : public Pause {
public:
    void one_second() override { ++pauses; }
    int pauses = 0;
};

}  // namespace tambrix::test
