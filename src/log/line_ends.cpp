#include "log/line_ends.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tambrix::line_ends {

namespace {

// The newlines of 64 bytes, bit i for byte i, and whether a NUL, a Ctrl-Z or a CR other
// than right before a newline is among them (the byte after the 64 says for a CR in the
// last of them).
struct Masks {
    std::uint64_t newlines = 0;
    bool stop = false;
};

Masks masks_of_64(const char* p) {
    Masks masks;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    const __m128i ctrl_z = _mm_set1_epi8(ctrl_z_byte);
    __m128i stops = zero;
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part + 1));
        const auto lines = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        masks.newlines |= std::uint64_t{lines} << (16 * part);
        const __m128i lone_returns =
            _mm_andnot_si128(_mm_cmpeq_epi8(next, newline), _mm_cmpeq_epi8(bytes, carriage_return));
        stops = _mm_or_si128(stops, _mm_or_si128(lone_returns, _mm_or_si128(_mm_cmpeq_epi8(bytes, zero),
                                                                            _mm_cmpeq_epi8(bytes, ctrl_z))));
    }
    masks.stop = _mm_movemask_epi8(stops) != 0;
#else
    for (unsigned i = 0; i < 64; ++i) {
        masks.newlines |= std::uint64_t{p[i] == '\n'} << i;
        masks.stop = masks.stop || p[i] == '\0' || p[i] == ctrl_z_byte || (p[i] == '\r' && p[i + 1] != '\n');
    }
#endif
    return masks;
}

}  // namespace

std::size_t find_portable(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                          std::uint32_t* newlines) {
    std::size_t found = 0;
    // Bytes of the line that goes on into the next 64, before them.
    std::size_t carried = 0;
    for (std::size_t chunk = start; found < wanted && chunk + 64 < end; chunk += 64) {
        const char* p = block + chunk;
        const Masks masks = masks_of_64(p);
        // A line too long ends the search right there, so that a log full of them costs no
        // more than a look at 64 bytes for each line handed over.
        if (masks.newlines == 0 || masks.stop ||
            carried + static_cast<std::size_t>(std::countr_zero(masks.newlines)) > most_before_newline) {
            break;
        }
        carried = static_cast<std::size_t>(std::countl_zero(masks.newlines));
        const auto base = static_cast<std::uint32_t>(chunk - start);
        // Lines of a log are seldom shorter than 22 bytes: three takes cover nearly every
        // chunk without a branch on how many newlines it holds. Once the bits run out a take
        // writes a position that is not counted, so never read.
        std::uint64_t bits = masks.newlines;
        for (unsigned take = 0; take < 3; ++take) {
            newlines[found] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
            found += bits != 0 ? 1 : 0;
            bits &= bits - 1;
        }
        while (bits != 0) {
            newlines[found++] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
            bits &= bits - 1;
        }
    }
    return found;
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
