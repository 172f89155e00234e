#pragma once

// Sixteen bytes at a time: the one place that knows the processor's vector instructions.
// With SSE2 (every x86-64) or NEON (every arm64) each operation is one instruction, but for
// NEON's bits(), which takes a few; elsewhere, or in a build configured with
// -DTAMBRIX_SIMD=OFF, the same operations are plain loops, so that the code on top of them is
// the same everywhere and the portable form is built and tested.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(TAMBRIX_NO_SIMD)
#define TAMBRIX_SSE2 1
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(TAMBRIX_NO_SIMD)
#define TAMBRIX_NEON 1
#include <arm_neon.h>
#else
#include <array>
#include <cstring>
#endif

namespace tambrix {

class Bytes16 {
public:
    static constexpr std::size_t size = 16;

    // The 16 bytes from p, which need no alignment.
    static Bytes16 load(const void* p) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_loadu_si128(static_cast<const __m128i*>(p)));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vld1q_u8(static_cast<const std::uint8_t*>(p)));
#else
        Bytes16 bytes;
        std::memcpy(bytes.v_.data(), p, 16);
        return bytes;
#endif
    }
    // 16 copies of one byte.
    static Bytes16 all(char byte) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_set1_epi8(byte));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vdupq_n_u8(static_cast<std::uint8_t>(byte)));
#else
        Bytes16 bytes;
        bytes.v_.fill(static_cast<unsigned char>(byte));
        return bytes;
#endif
    }

    // 0xFF in each byte where the two are equal, else 0.
    friend Bytes16 operator==(Bytes16 a, Bytes16 b) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_cmpeq_epi8(a.v_, b.v_));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vceqq_u8(a.v_, b.v_));
#else
        return a.each(b, [](unsigned char x, unsigned char y) { return x == y ? 0xFF : 0; });
#endif
    }
    friend Bytes16 operator|(Bytes16 a, Bytes16 b) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_or_si128(a.v_, b.v_));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vorrq_u8(a.v_, b.v_));
#else
        return a.each(b, [](unsigned char x, unsigned char y) { return x | y; });
#endif
    }
    friend Bytes16 operator&(Bytes16 a, Bytes16 b) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_and_si128(a.v_, b.v_));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vandq_u8(a.v_, b.v_));
#else
        return a.each(b, [](unsigned char x, unsigned char y) { return x & y; });
#endif
    }
    // The bytes of `b` where `a` has none of their bits.
    friend Bytes16 and_not(Bytes16 a, Bytes16 b) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_andnot_si128(a.v_, b.v_));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vbicq_u8(b.v_, a.v_));
#else
        return a.each(b, [](unsigned char x, unsigned char y) { return ~x & y; });
#endif
    }
    // Byte by byte, wrapping around as unsigned bytes do.
    friend Bytes16 operator-(Bytes16 a, Bytes16 b) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_sub_epi8(a.v_, b.v_));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vsubq_u8(a.v_, b.v_));
#else
        return a.each(b, [](unsigned char x, unsigned char y) { return x - y; });
#endif
    }
    // The smaller of each two, as unsigned bytes.
    friend Bytes16 unsigned_min(Bytes16 a, Bytes16 b) {
#if defined(TAMBRIX_SSE2)
        return Bytes16(_mm_min_epu8(a.v_, b.v_));
#elif defined(TAMBRIX_NEON)
        return Bytes16(vminq_u8(a.v_, b.v_));
#else
        return a.each(b, [](unsigned char x, unsigned char y) { return x < y ? x : y; });
#endif
    }

    // The top bit of each byte, bit i for byte i: of a comparison, where it held.
    [[nodiscard]] std::uint32_t bits() const {
#if defined(TAMBRIX_SSE2)
        return static_cast<std::uint32_t>(_mm_movemask_epi8(v_));
#elif defined(TAMBRIX_NEON)
        // NEON has no movemask: each top bit goes down to bit 0 and up to its place in its
        // half, and the eight bytes of each half add up to that half's bits.
        const int8x16_t places = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
        const uint8x16_t placed = vshlq_u8(vshrq_n_u8(v_, 7), places);
        return std::uint32_t{vaddv_u8(vget_low_u8(placed))} | std::uint32_t{vaddv_u8(vget_high_u8(placed))} << 8U;
#else
        std::uint32_t bits = 0;
        for (unsigned i = 0; i < 16; ++i) {
            bits |= static_cast<std::uint32_t>(v_[i] >> 7U) << i;
        }
        return bits;
#endif
    }
    // Of a comparison: whether it held for any byte.
    [[nodiscard]] bool any() const {
#if defined(TAMBRIX_NEON)
        return vmaxvq_u8(v_) != 0;
#else
        return bits() != 0;
#endif
    }

private:
#if defined(TAMBRIX_SSE2)
    explicit Bytes16(__m128i v) : v_(v) {}
    __m128i v_;
#elif defined(TAMBRIX_NEON)
    explicit Bytes16(uint8x16_t v) : v_(v) {}
    uint8x16_t v_;
#else
    Bytes16() = default;
    template <typename Op>
    [[nodiscard]] Bytes16 each(Bytes16 other, Op op) const {
        Bytes16 out;
        for (unsigned i = 0; i < 16; ++i) {
            out.v_[i] = static_cast<unsigned char>(op(v_[i], other.v_[i]));
        }
        return out;
    }
    std::array<unsigned char, 16> v_{};
#endif
};

// Bit i set where byte i of the 16 from p lies in [low, high].
inline std::uint32_t bytes_between(const char* p, char low, char high) {
    const Bytes16 above = Bytes16::load(p) - Bytes16::all(low);
    return (unsigned_min(above, Bytes16::all(static_cast<char>(high - low))) == above).bits();
}

}  // namespace tambrix
