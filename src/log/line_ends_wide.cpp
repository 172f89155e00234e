// Built with AVX2, BMI1 and POPCNT enabled, so nothing here may run before wide_usable() has
// said yes: the compiler may use those instructions anywhere in this file. It therefore
// holds this one function, on plain types and intrinsics, and no inline function that could
// be shared with the rest of the program.
#include "log/line_ends.h"

#if defined(TAMBRIX_WIDE_LINE_ENDS)

#include <immintrin.h>

namespace tambrix::line_ends {

std::size_t find_wide(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                      std::uint32_t* newlines) {
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    // NUL and Ctrl-Z in one look: the byte of this table picked by a byte's low four bits
    // equals the byte only for those two (0xFF for the rest is no byte below 0x80, and a
    // byte from 0x80 on picks 0).
    const __m256i stop_table = _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, ctrl_z_byte, -1, -1, -1, -1, -1,
                                                0, -1, -1, -1, -1, -1, -1, -1, -1, -1, ctrl_z_byte, -1, -1, -1, -1, -1);
    std::size_t found = 0;
    // Bytes of the line that goes on into the next 64, before them.
    std::uint64_t carried = 0;
    for (std::size_t chunk = start; found < wanted && chunk + 64 < end; chunk += 64) {
        const char* p = block + chunk;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const std::uint64_t lines =
            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)))} |
            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)))} << 32U;
        // A CR is fine only right before a newline: compared with the bytes one further on,
        // the lone ones join the NULs and Ctrl-Zs, and one test sees to all of them.
        const __m256i next_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i next_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
        const __m256i lone_returns = _mm256_or_si256(
            _mm256_andnot_si256(_mm256_cmpeq_epi8(next_low, newline), _mm256_cmpeq_epi8(low, carriage_return)),
            _mm256_andnot_si256(_mm256_cmpeq_epi8(next_high, newline), _mm256_cmpeq_epi8(high, carriage_return)));
        const __m256i stops = _mm256_or_si256(
            lone_returns, _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(stop_table, low), low),
                                          _mm256_cmpeq_epi8(_mm256_shuffle_epi8(stop_table, high), high)));
        if (lines == 0 || !_mm256_testz_si256(stops, stops)) {
            break;
        }
        // A line too long ends the search right there, so that a log full of them costs no
        // more than a look at 64 bytes for each line handed over.
        const std::uint64_t first = _tzcnt_u64(lines);
        if (carried + first > most_before_newline) {
            break;
        }
        carried = static_cast<std::uint64_t>(__builtin_clzll(lines));  // lines is not 0 here
        // 64 bytes of a log hold one, two or (about one chunk in thirty) three newlines, as
        // the portable search says. Here popcnt counts them all at once, so a take costs no
        // count of its own and the loop after two takes runs only for that rare third: two
        // takes cover nearly every chunk without a branch on how many it holds. tzcnt of no
        // bits is 64, a position written but not counted.
        const auto base = static_cast<std::uint32_t>(chunk - start);
        std::uint32_t* const out = newlines + found;
        std::uint64_t bits = lines;
        out[0] = base + static_cast<std::uint32_t>(first);
        bits = _blsr_u64(bits);
        out[1] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
        bits = _blsr_u64(bits);
        const auto count = static_cast<std::size_t>(_mm_popcnt_u64(lines));
        for (std::size_t k = 2; k < count; ++k) {
            out[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
            bits = _blsr_u64(bits);
        }
        found += count;
    }

    return found;
}

}  // namespace tambrix::line_ends

#endif
