// The floor under any pass over a callers log: the least work that still visits every line.
// It reads the file in 1 MiB blocks, finds its newlines 64 bytes at a time (a mask of them,
// then the lowest bit to each one in turn), loads the first byte of every line and keeps two
// counters, the lines and those that begin with 'C'; nothing else. bench/run.sh sets the
// program's CPU time against this one's, a ratio that the load of a shared host moves far
// less than it moves either time.
//
//     line_floor PATH
//
// prints "LINES C_LINES" on standard output. Built with AVX-512BW, else AVX2, where
// bench/run.sh finds what the program's own wide search needs to run 64 or 32 bytes at a
// look; else 16 bytes at a time, or a byte at a time where there are no vector instructions.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__AVX512BW__) || defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

// Bit i set where byte i of the 64 from p is a newline.
std::uint64_t newlines_in_64(const char* p) {
#if defined(__AVX512BW__)
    return _mm512_cmpeq_epi8_mask(_mm512_load_si512(p), _mm512_set1_epi8('\n'));
#elif defined(__AVX2__)
    const __m256i newline = _mm256_set1_epi8('\n');
    const auto half = [&](int at) {
        const __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + at));
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, newline)))};
    };
    return half(0) | half(32) << 32U;
#elif defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))}
                << (16 * part);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        bits |= std::uint64_t{p[i] == '\n'} << i;
    }
    return bits;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_floor PATH\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Aligned, and with 64 bytes after the block for the last, partial look: zeros, no newline.
    const std::unique_ptr<char, decltype(&std::free)> storage(
        static_cast<char*>(std::aligned_alloc(64, block_size + 64)), &std::free);
    char* const block = storage.get();
    std::uint64_t lines = 0;
    std::uint64_t c_lines = 0;
    // The first byte of the file, and one after a newline that ended a block, starts a line.
    bool line_starts = true;
    for (;;) {
        const ssize_t got = read(fd, block, block_size);
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        std::memset(block + size, 0, 64);
        if (line_starts) {
            c_lines += block[0] == 'C' ? 1 : 0;
        }
        for (std::size_t chunk = 0; chunk < size; chunk += 64) {
            for (std::uint64_t bits = newlines_in_64(block + chunk); bits != 0; bits &= bits - 1) {
                ++lines;
                // The byte after the block's last newline is the pad's zero: no 'C'.
                c_lines += block[chunk + static_cast<std::size_t>(__builtin_ctzll(bits)) + 1] == 'C' ? 1 : 0;
            }
        }
        line_starts = block[size - 1] == '\n';
    }
    close(fd);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(lines), static_cast<unsigned long long>(c_lines));
    return 0;
}
