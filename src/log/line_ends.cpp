#include "log/line_ends.h"

#include <bit>

#include "log/bytes16.h"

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
    const Bytes16 newline = Bytes16::all('\n');
    const Bytes16 carriage_return = Bytes16::all('\r');
    const Bytes16 nul = Bytes16::all('\0');
    const Bytes16 ctrl_z = Bytes16::all(ctrl_z_byte);
    Bytes16 stops = nul;
    for (unsigned part = 0; part < 4; ++part) {
        const Bytes16 bytes = Bytes16::load(p + 16 * part);
        const Bytes16 next = Bytes16::load(p + 16 * part + 1);
        masks.newlines |= std::uint64_t{(bytes == newline).bits()} << (16 * part);
        const Bytes16 lone_returns = and_not(next == newline, bytes == carriage_return);
        stops = stops | lone_returns | (bytes == nul) | (bytes == ctrl_z);
    }
    masks.stop = stops.bits() != 0;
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
        // 64 bytes of a log hold one, two or (about one chunk in thirty) three newlines, and
        // its lines are seldom shorter than 22 bytes, so more are rare: three takes cover
        // nearly every chunk without a branch on how many it holds. Each counts its own
        // newline; once the bits run out a take writes a position that is not counted, so
        // never read. (The wide search counts them all at once and takes two; see there.)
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
