// Built with AVX-512BW and VBMI2 (and BMI1 and POPCNT) enabled, so nothing here may run
// before widest_usable() has said yes: the compiler may use those instructions anywhere in
// this file. As line_ends_wide.cpp, it holds the one search of line_search.h, over 64-byte
// vectors, whose copy and vector type have internal linkage here.
#include "log/line_ends.h"

#if defined(TAMBRIX_WIDE_LINE_ENDS)

#include "log/bytes64.h"
#include "log/line_search.h"

namespace tambrix::line_ends {

std::size_t find_widest(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                        std::uint32_t* newlines) {
    return find_newlines<Bytes64>(block, start, end, wanted, newlines);
}

}  // namespace tambrix::line_ends

#endif
