/*
 * Gives POSIX an empty body, so callers need no platform check.
 */
#include "system/own_console.h"

namespace tambrix {

void wait_for_key_if_console_is_own() {}

}  // namespace tambrix
