/*
 * Blocks the calling thread for a second unless a subclass overrides it.
 */
#include "system/pause.h"

#include <chrono>
#include <thread>

namespace tambrix {

void Pause::one_second() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace tambrix
