/*
 * Feeds WriteFile pieces of at most 65536 bytes and steps past what each call took.
 */
#include "system/write_all_windows.h"

#include <algorithm>
#include <cstddef>

namespace tambrix {

bool write_all(HANDLE handle, std::string_view bytes, DWORD& error) {
    while (!bytes.empty()) {
        DWORD wrote = 0;
        // A console takes at most some 64 KiB a call.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 16));
        if (WriteFile(handle, bytes.data(), size, &wrote, nullptr) == 0) {
            error = GetLastError();
            return false;
        }
        // A call can succeed and take nothing; without this exit the loop would repeat it forever.
        if (wrote == 0) {
            error = 0;
            return false;
        }
        bytes.remove_prefix(wrote);
    }
    return true;
}

}  // namespace tambrix
