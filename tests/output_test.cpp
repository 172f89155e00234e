// The program's standard output and error, through the stream buffer that holds 4 KiB before
// it writes, in a child whose descriptors 1 and 2 are pipes: more than the buffer holds,
// written a byte at a time or in writes larger than it, arrives whole, once, in order.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "system/output.h"

namespace tambrix::test {
namespace {

// Byte k of what is written: a period of 251 never lines up with the buffer's 4096, so a
// block sent twice, left out or out of order shows.
char byte_at(std::size_t k) {
    return static_cast<char>('!' + k * 7 % 251 % 90);
}

std::string expected_bytes(std::size_t count) {
    std::string bytes;
    for (std::size_t k = 0; k < count; ++k) {
        bytes += byte_at(k);
    }
    return bytes;
}

struct Piece {
    bool bytewise;  // put() a byte at a time, else one write()
    std::size_t count;
};

// In the child: the pieces one after the other, then the end of the buffer's life sends
// what it still holds.
void write_pieces(SystemOutput::Which which, const std::vector<Piece>& pieces) {
    SystemOutput buffer(which);
    std::ostream stream(&buffer);
    std::size_t k = 0;
    for (const Piece& piece : pieces) {
        if (piece.bytewise) {
            for (std::size_t i = 0; i < piece.count; ++i) {
                stream.put(byte_at(k++));
            }
        } else {
            const std::string bytes = expected_bytes(k + piece.count).substr(k);
            stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            k += piece.count;
        }
    }
    if (buffer.failure() || !stream) {
        ::_exit(3);
    }
}

TEST(SystemOutput, MoreThanTheBufferArrivesWholeAndInOrder) {
    struct Case {
        const char* name;
        SystemOutput::Which which;
        std::vector<Piece> pieces;
    };
    using Which = SystemOutput::Which;
    const Case cases[] = {
        {"10,000 bytes a byte at a time", Which::standard_output, {{true, 10000}}},
        {"10,000 bytes in one write", Which::standard_output, {{false, 10000}}},
        {"the buffer's 4,096 a byte at a time, then one more", Which::standard_output, {{true, 4096}, {true, 1}}},
        {"one write that just fits, then one that does not", Which::standard_output, {{false, 4096}, {false, 5000}}},
        {"a part-filled buffer, then a write larger than it",
         Which::standard_output,
         {{true, 100}, {false, 5000}, {true, 3}}},
        {"the same on standard error", Which::standard_error, {{true, 100}, {false, 5000}, {true, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t total = 0;
        for (const Piece& piece : c.pieces) {
            total += piece.count;
        }
        const Finished end = run_child(".", Launch::function([&c] { write_pieces(c.which, c.pieces); }));
        EXPECT_EQ(end.status, 0);
        const std::string& arrived = c.which == Which::standard_output ? end.out : end.err;
        const std::string& other = c.which == Which::standard_output ? end.err : end.out;
        EXPECT_EQ(arrived.size(), total);
        EXPECT_TRUE(arrived == expected_bytes(total)) << "the bytes arrived changed or out of order";
        EXPECT_EQ(other, "");
    }
}

}  // namespace
}  // namespace tambrix::test
