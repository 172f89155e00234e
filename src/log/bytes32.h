#pragma once

// Thirty-two bytes at a time, for the wide unit alone (line_ends_wide.cpp, built with AVX2):
// the operations of Bytes16 that the line search uses, over a 256-bit vector. Internal
// linkage, as the search's own copy there: nothing compiled with AVX2 may be shared.

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace tambrix {
namespace {

class Bytes32 {
public:
    static constexpr std::size_t size = 32;

    // The 32 bytes from p, which need no alignment.
    static Bytes32 load(const void* p) { return Bytes32(_mm256_loadu_si256(static_cast<const __m256i*>(p))); }
    // 32 copies of one byte.
    static Bytes32 all(char byte) { return Bytes32(_mm256_set1_epi8(byte)); }

    // 0xFF in each byte where the two are equal, else 0.
    friend Bytes32 operator==(Bytes32 a, Bytes32 b) { return Bytes32(_mm256_cmpeq_epi8(a.v_, b.v_)); }
    friend Bytes32 operator|(Bytes32 a, Bytes32 b) { return Bytes32(_mm256_or_si256(a.v_, b.v_)); }
    // The bytes of `b` where `a` has none of their bits.
    friend Bytes32 and_not(Bytes32 a, Bytes32 b) { return Bytes32(_mm256_andnot_si256(a.v_, b.v_)); }

    // The top bit of each byte, bit i for byte i.
    [[nodiscard]] std::uint32_t bits() const { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v_)); }
    // Of a comparison: whether it held for any byte.
    [[nodiscard]] bool any() const { return _mm256_testz_si256(v_, v_) == 0; }

    // 0xFF in each byte that is a NUL or a Ctrl-Z (0x1A), else 0, in one look: the byte of
    // this table picked by a byte's low four bits equals the byte only for those two (0xFF
    // for the rest is no byte below 0x80, and a byte from 0x80 on picks 0).
    friend Bytes32 nul_or_ctrl_z(Bytes32 bytes) {
        const __m256i table = _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, -1, -1, -1, 0, -1,
                                               -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, -1, -1, -1);
        return Bytes32(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes.v_), bytes.v_));
    }

private:
    explicit Bytes32(__m256i v) : v_(v) {}
    __m256i v_;
};

}  // namespace
}  // namespace tambrix

#endif
