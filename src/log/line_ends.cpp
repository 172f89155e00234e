#include "log/line_ends.h"

#include "log/bytes16.h"
#include "log/line_search.h"

namespace tambrix::line_ends {

std::size_t find_portable(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                          std::uint32_t* newlines) {
    return find_newlines<Bytes16>(block, start, end, wanted, newlines);
}

bool wide_usable() {
#if defined(TAMBRIX_WIDE_LINE_ENDS)
    // Asked here, in code built for any x86-64: the wide unit itself may hold AVX2 anywhere.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

Search search_for(LineSearch choice) {
#if defined(TAMBRIX_WIDE_LINE_ENDS)
    if (choice != LineSearch::portable && wide_usable()) {
        return find_wide;
    }
#else
    (void)choice;
#endif
    return find_portable;
}

}  // namespace tambrix::line_ends
