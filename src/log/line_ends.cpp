/*
 * Chooses, while the program runs, which newline search a reader gets. A requested choice is first
 * reduced to portable or wide by what the processor supports, and search_for then turns that into
 * a function pointer, so callers pay for the processor checks once per lookup, not per search.
 */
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

bool widest_usable() {
#if defined(TAMBRIX_WIDE_LINE_ENDS)
    return wide_usable() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
#else
    return false;
#endif
}

Search search_for(LineSearch choice) {
#if defined(TAMBRIX_WIDE_LINE_ENDS)
    // Never yields fastest, so one comparison suffices; wide here covers both vector searches, and
    // an explicit request for wide may get find_widest.
    if (line_search_run(choice) == LineSearch::wide) {
        return widest_usable() ? find_widest : find_wide;
    }
#else
    (void)choice;
#endif
    return find_portable;
}

}  // namespace tambrix::line_ends

namespace tambrix {

LineSearch line_search_run(LineSearch choice) {
    // A request for wide on a processor without AVX2, BMI or POPCNT quietly becomes portable.
    return choice != LineSearch::portable && line_ends::wide_usable() ? LineSearch::wide : LineSearch::portable;
}

const char* line_search_name(LineSearch search) {
    switch (search) {
        case LineSearch::portable:
            return "portable";
        case LineSearch::wide:
            return "wide";
        case LineSearch::fastest:
            break;
    }
    return "fastest";
}

}  // namespace tambrix
