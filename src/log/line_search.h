#pragma once

// The search for the ends of plain lines (line_ends.h), written once over a type of vector:
// Bytes16 (bytes16.h) in the portable unit, Bytes32 (bytes32.h) in the wide one, Bytes64
// (bytes64.h) in the widest. Each unit
// that includes this header makes its own copy of the search, with internal linkage and
// compiled with that unit's instructions, so that the wide unit's copy, which may hold AVX2
// anywhere, can never be the one the portable search calls. For the same reason the search
// calls no inline function of another header (no <bit>, no <algorithm>): one instantiated in
// the wide unit could stand in for everyone's.
//
// The type of vector `Bytes` has: `size`, load(p), all(byte) and ==; a comparison (a Bytes,
// or a mask of its own) has |, and_not(a, b) (what b holds where a does not), bits() (bit i
// for byte i) and any() (whether it held for any byte). It may have a quicker nul_or_ctrl_z
// than the one below, found beside the type, and a write_places(bits, base, out) that writes
// the places of 16 bits at once.

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__BMI__)
#include <immintrin.h>
#endif

#include "log/line_ends.h"

namespace tambrix::line_ends {
namespace {

// The lowest set bit's place, 64 for none: one instruction where the unit has BMI1.
inline unsigned lowest_bit(std::uint64_t bits) {
#if defined(__BMI__)
    return static_cast<unsigned>(_tzcnt_u64(bits));
#else
    return bits == 0 ? 64U : static_cast<unsigned>(__builtin_ctzll(bits));
#endif
}
// The highest set bit's place, of bits that are not 0: one instruction.
constexpr unsigned highest_bit(std::uint64_t bits) {
    return 63U ^ static_cast<unsigned>(__builtin_clzll(bits));
}

// 0xFF in each byte that is a NUL or a Ctrl-Z, else 0: two compares, where the type of
// vector has no quicker way of its own.
template <typename Bytes>
Bytes nul_or_ctrl_z(Bytes bytes) {
    return (bytes == Bytes::all('\0')) | (bytes == Bytes::all(ctrl_z_byte));
}

// Finds the newlines from block[start] on, 64 bytes at a time, as line_ends.h says.
template <typename Bytes>
std::size_t find_newlines(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                          std::uint32_t* newlines) {
    constexpr std::size_t width = Bytes::size;
    static_assert(64 % width == 0);
    const Bytes newline = Bytes::all('\n');
    const Bytes carriage_return = Bytes::all('\r');
    std::size_t found = 0;
    // The place of the last newline in the 64 bytes before these, so that the line going on
    // into these has 63 - last_newline bytes before them: none for the first one, which
    // starts at `start`. A line has more than 78 bytes before its newline where that lies
    // more than last_newline + 15 places into these.
    unsigned last_newline = 63;
    const char* const from = block + start;
    // The 64 bytes from `chunk` on, and the byte after them, lie before the end.
    const std::size_t chunks_end = end > start + 64 ? end - start - 64 : 0;
    for (std::size_t chunk = 0; found < wanted && chunk < chunks_end; chunk += 64) {
        const char* const p = from + chunk;
        // The newlines of the 64 bytes, bit i for byte i, and whether a NUL, a Ctrl-Z or a CR
        // other than right before a newline is among them: compared with the bytes one
        // further on (the byte after the 64 says for a CR in the last of them), the lone CRs
        // join the NULs and Ctrl-Zs, and one test sees to all of them.
        std::uint64_t lines = 0;
        // Each part written out, with its shift a constant.
        const auto stops = [&]<std::size_t... Part>(std::index_sequence<Part...>) {
            const auto look = [&](std::size_t part) {
                const Bytes bytes = Bytes::load(p + width * part);
                const Bytes next = Bytes::load(p + width * part + 1);
                lines |= std::uint64_t{(bytes == newline).bits()} << (width * part);
                return and_not(next == newline, bytes == carriage_return) | nul_or_ctrl_z(bytes);
            };
            return (look(Part) | ...);
        }
        (std::make_index_sequence<64 / width>{});
        // A line too long ends the search right there, so that a log full of them costs no
        // more than a look at 64 bytes for each line handed over.
        const unsigned first_newline = lowest_bit(lines);
        if (lines == 0 || stops.any() || first_newline > last_newline + (most_before_newline - 63)) {
            break;
        }
        last_newline = highest_bit(lines);
        const auto base = static_cast<std::uint32_t>(chunk);
        // 64 bytes of a log hold one, two or three newlines (three in one chunk of twenty in
        // the usual layout, in one of seven in others), and its lines are seldom shorter than
        // 22 bytes, so more are rare: three takes cover nearly every chunk without a branch
        // on how many it holds. Once the bits run out a take writes a position that is not
        // counted, so never read. Where the unit has an instruction that counts bits, it
        // counts them all at once, the three takes go without a count of their own, and the
        // loop after them runs only for the rare fourth (a branch on the third cost the
        // layouts where it is common 4 %); without one, each take counts its own newline.
        std::uint64_t bits = lines;
        // A type of vector that writes the places of 16 bits at once does so for nearly
        // every chunk, with no take at all: more than 16 newlines in 64 bytes, lines of three
        // bytes, go to the takes below.
        if constexpr (requires { Bytes::write_places(lines, base, newlines); }) {
            const auto count = static_cast<std::size_t>(__builtin_popcountll(lines));
            if (count <= 16) [[likely]] {
                Bytes::write_places(lines, base, newlines + found);
                found += count;
                continue;
            }
        }
#if defined(__POPCNT__)
        std::uint32_t* out = newlines + found;
        found += static_cast<std::size_t>(__builtin_popcountll(lines));
        out[0] = base + first_newline;
        bits &= bits - 1;
        out[1] = base + lowest_bit(bits);
        bits &= bits - 1;
        out[2] = base + lowest_bit(bits);
        bits &= bits - 1;
        for (out += 3; bits != 0; ++out) {
            *out = base + lowest_bit(bits);
            bits &= bits - 1;
        }
#else
        for (unsigned take = 0; take < 3; ++take) {
            newlines[found] = base + lowest_bit(bits);
            found += bits != 0 ? 1 : 0;
            bits &= bits - 1;
        }
        while (bits != 0) {
            newlines[found++] = base + lowest_bit(bits);
            bits &= bits - 1;
        }
#endif
    }
    return found;
}

}  // namespace
}  // namespace tambrix::line_ends
