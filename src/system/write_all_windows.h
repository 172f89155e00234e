#pragma once

#include <windows.h>

#include <string_view>

namespace tambrix {

// Writes all of `bytes` to the handle, a piece at a time; false once a write fails, with its
// reason in `error` (0 for a write that took nothing).
bool write_all(HANDLE handle, std::string_view bytes, DWORD& error);

}  // namespace tambrix
