// The 16-byte operations against their byte-by-byte meaning, on whatever vector instructions
// the build uses (SSE2, NEON, or none): the line searches and the prefix tests stand on them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "log/bytes16.h"

namespace tambrix {
namespace {

using Block = std::array<unsigned char, 16>;

// Random blocks, and blocks of the bytes where signed and unsigned readings part and of the
// bounds of the ranges that bytes_between is asked for.
std::vector<Block> blocks() {
    std::vector<Block> out;
    std::mt19937 random(16);
    for (int i = 0; i < 200; ++i) {
        Block block{};
        for (auto& byte : block) {
            // Few distinct values in half of them, so that equal bytes are common.
            byte = static_cast<unsigned char>(i % 2 == 0 ? random() % 4 + 0x7E : random());
        }
        out.push_back(block);
    }
    out.push_back(
        Block{0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 0x0A, 0x0D, 0x1A, 0x00, 0xFF, 0x80, 0x7F, 0x20, 0x41});
    out.push_back(Block{'/', '0', '9', ':', '@', 'A', 'Z', '[', 0x00, 0x7F, 0x80, 0xFF, '5', 'M', 0x01, 0xFE});
    return out;
}

std::uint32_t bits_of(const Block& block) {
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
        bits |= std::uint32_t{block[i] >= 0x80} << i;
    }
    return bits;
}

// Every byte of `got` is the byte of `want`.
bool same(Bytes16 got, const Block& want) {
    return (got == Bytes16::load(want.data())).bits() == 0xFFFF;
}

TEST(Bytes16, BitsAreTheTopBitsOfAnyBytesInOrder) {
    for (const Block& block : blocks()) {
        EXPECT_EQ(Bytes16::load(block.data()).bits(), bits_of(block));
    }
    Block one{};
    for (unsigned i = 0; i < 16; ++i) {
        one.fill(0x7F);
        one[i] = 0x80;
        EXPECT_EQ(Bytes16::load(one.data()).bits(), 1U << i) << "byte " << i;
    }
}

TEST(Bytes16, EachOperationIsItsByteByByteMeaning) {
    struct Operation {
        const char* name;
        std::function<Bytes16(Bytes16, Bytes16)> vector;
        std::function<unsigned char(unsigned char, unsigned char)> byte;
    };
    const std::vector<Operation> operations = {
        {"==", [](Bytes16 a, Bytes16 b) { return a == b; },
         [](unsigned char a, unsigned char b) { return a == b ? 0xFF : 0; }},
        {"|", [](Bytes16 a, Bytes16 b) { return a | b; }, [](unsigned char a, unsigned char b) { return a | b; }},
        {"&", [](Bytes16 a, Bytes16 b) { return a & b; }, [](unsigned char a, unsigned char b) { return a & b; }},
        {"and_not", [](Bytes16 a, Bytes16 b) { return and_not(a, b); },
         [](unsigned char a, unsigned char b) { return ~a & b; }},
        {"-", [](Bytes16 a, Bytes16 b) { return a - b; }, [](unsigned char a, unsigned char b) { return a - b; }},
        {"unsigned_min", [](Bytes16 a, Bytes16 b) { return unsigned_min(a, b); },
         [](unsigned char a, unsigned char b) { return a < b ? a : b; }},
    };
    const std::vector<Block> all = blocks();
    for (const Operation& operation : operations) {
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            const Block& a = all[i];
            const Block& b = all[i + 1];
            Block want{};
            for (unsigned k = 0; k < 16; ++k) {
                want[k] = static_cast<unsigned char>(operation.byte(a[k], b[k]));
            }
            EXPECT_TRUE(same(operation.vector(Bytes16::load(a.data()), Bytes16::load(b.data())), want))
                << operation.name << " on block " << i;
        }
    }
}

TEST(Bytes16, AllIsSixteenCopiesAndLoadNeedsNoAlignment) {
    for (const int byte : {0x00, 0x0A, 0x7F, 0x80, 0xFF}) {
        Block want{};
        want.fill(static_cast<unsigned char>(byte));
        EXPECT_TRUE(same(Bytes16::all(static_cast<char>(byte)), want)) << byte;
    }
    std::array<unsigned char, 32> bytes{};
    for (unsigned i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37);
    }
    for (unsigned offset = 0; offset < 16; ++offset) {
        Block want{};
        for (unsigned k = 0; k < 16; ++k) {
            want[k] = bytes[offset + k];
        }
        EXPECT_TRUE(same(Bytes16::load(bytes.data() + offset), want)) << offset;
    }
}

// The range test of the digit and letter scans, bounds included, high bytes outside.
TEST(Bytes16, BytesBetweenMarksTheRangeWithItsBounds) {
    struct Range {
        char low;
        char high;
    };
    for (const Range range : {Range{'0', '9'}, Range{'A', 'Z'}, Range{'\0', '\x7f'}, Range{'\x80', '\xff'}}) {
        for (const Block& block : blocks()) {
            std::uint32_t want = 0;
            for (unsigned k = 0; k < 16; ++k) {
                const bool inside = block[k] >= static_cast<unsigned char>(range.low) &&
                                    block[k] <= static_cast<unsigned char>(range.high);
                want |= std::uint32_t{inside} << k;
            }
            EXPECT_EQ(bytes_between(reinterpret_cast<const char*>(block.data()), range.low, range.high), want);
        }
    }
}

}  // namespace
}  // namespace tambrix
