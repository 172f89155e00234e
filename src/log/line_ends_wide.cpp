// Built with AVX2, BMI1 and POPCNT enabled, so nothing here may run before wide_usable() has
// said yes: the compiler may use those instructions anywhere in this file. It therefore
// holds the one search of line_search.h over 32-byte vectors, whose copy and whose vector
// type have internal linkage here, and no inline function shared with the rest of the
// program.
#include "log/line_ends.h"

#if defined(TAMBRIX_WIDE_LINE_ENDS)

#include "log/bytes32.h"
#include "log/line_search.h"

namespace tambrix::line_ends {

std::size_t find_wide(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                      std::uint32_t* newlines) {
    return find_newlines<Bytes32>(block, start, end, wanted, newlines);
}

}  // namespace tambrix::line_ends

#endif
