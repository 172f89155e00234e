#pragma once

// Sixty-four bytes at a time, for the widest unit alone (line_ends_widest.cpp, built with
// AVX-512BW and VBMI2): the operations of Bytes16 that the line search uses, over a 512-bit
// vector whose comparisons give their 64 bits straight away, one a byte, with no step from
// the bytes of a comparison to its bits; and a write of the places of a mask's bits, 16 at
// once. Internal linkage, as the search's own copy there: nothing compiled with AVX-512 may
// be shared.
//
// Only intrinsics that name all their inputs: GCC 12's others start from an undefined
// vector, which its -Wmaybe-uninitialized reports.

#if defined(__AVX512BW__) && defined(__AVX512VBMI2__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace tambrix {
namespace {

// What a comparison of 64 bytes gives: bit i for byte i.
class Mask64 {
public:
    explicit Mask64(__mmask64 bits) : bits_(bits) {}

    friend Mask64 operator|(Mask64 a, Mask64 b) { return Mask64(a.bits_ | b.bits_); }
    // The bytes of `b` where `a` does not hold.
    friend Mask64 and_not(Mask64 a, Mask64 b) { return Mask64(~a.bits_ & b.bits_); }

    [[nodiscard]] std::uint64_t bits() const { return bits_; }
    [[nodiscard]] bool any() const { return bits_ != 0; }

private:
    __mmask64 bits_;
};

class Bytes64 {
public:
    static constexpr std::size_t size = 64;

    // The 64 bytes from p, which need no alignment.
    static Bytes64 load(const void* p) { return Bytes64(_mm512_loadu_si512(p)); }
    // 64 copies of one byte.
    static Bytes64 all(char byte) { return Bytes64(_mm512_set1_epi8(byte)); }

    // The bytes where the two are equal.
    friend Mask64 operator==(Bytes64 a, Bytes64 b) { return Mask64(_mm512_cmpeq_epi8_mask(a.v_, b.v_)); }

    // The bytes that are a NUL or a Ctrl-Z (0x1A), in one look: the byte of this table
    // picked by a byte's low four bits equals the byte only for those two (0xFF for the rest
    // is no byte below 0x80, and a byte from 0x80 on picks 0).
    friend Mask64 nul_or_ctrl_z(Bytes64 bytes) {
        static constexpr Table<signed char> table = [] {
            Table<signed char> t{};
            for (std::size_t i = 0; i < 64; ++i) {
                t.bytes[i] = i % 16 == 0 ? 0 : i % 16 == 10 ? 0x1A : -1;
            }
            return t;
        }();
        const __m512i looked_up = _mm512_shuffle_epi8(_mm512_loadu_si512(table.bytes), bytes.v_);
        return Mask64(_mm512_cmpeq_epi8_mask(looked_up, bytes.v_));
    }

    // Writes base + the place of each of the lowest 16 set bits of `bits`, lowest first, as
    // 16 places from `out` on, whatever their count: the places packed into bytes, then
    // widened. The places past the count are not counted, so never read.
    static void write_places(std::uint64_t bits, std::uint32_t base, std::uint32_t* out) {
        static constexpr Table<std::uint8_t> places = [] {
            Table<std::uint8_t> p{};
            for (std::size_t i = 0; i < 64; ++i) {
                p.bytes[i] = static_cast<std::uint8_t>(i);
            }
            return p;
        }();
        const __m512i packed = _mm512_maskz_compress_epi8(bits, _mm512_loadu_si512(places.bytes));
        const __m512i wide = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, packed, 0));
        _mm512_storeu_si512(out, _mm512_add_epi32(wide, _mm512_set1_epi32(static_cast<int>(base))));
    }

private:
    // 64 bytes to load as one vector: a plain array, since std::array's members are inline
    // functions of another header that an unoptimised build would share with every unit.
    template <typename Byte>
    struct Table {
        Byte bytes[64];
    };

    explicit Bytes64(__m512i v) : v_(v) {}
    __m512i v_;
};

}  // namespace
}  // namespace tambrix

#endif
