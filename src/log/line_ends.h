#pragma once

#include <cstddef>
#include <cstdint>

namespace tambrix {

// How the reader looks for the ends of plain lines: the portable way works everywhere; the
// wide way needs a processor with AVX2, BMI1 and POPCNT and does the same in half the work,
// 64 bytes at a look where the processor has AVX-512BW and VBMI2 too.
enum class LineSearch { portable, wide, fastest };

// The search that `choice` runs here: the wide one where it is asked for or the fastest,
// and this build and processor have it; else the portable one.
LineSearch line_search_run(LineSearch choice);
// "portable" or "wide", as --line-search and --version name them; "fastest" for the choice
// that is made at start.
const char* line_search_name(LineSearch search);

namespace line_ends {

// The most that one search writes beyond the number of newlines it was asked for.
inline constexpr std::size_t overshoot = 63;

// The byte that ends a DOS text file's text.
inline constexpr char ctrl_z_byte = 0x1A;

// Finds the newlines from block[start] on, 64 bytes at a time, for as long as those 64 bytes
// and the byte after them lie before `end`, hold at least one newline, no NUL, no Ctrl-Z
// and no CR other than right before a newline, and no line (the first one starting at
// `start`) has more than `most_before_newline` bytes before its newline; it stops once
// `wanted` or more are found. Writes the offset of each newline from `start` to
// `newlines`, which must have room for wanted + overshoot of them, and returns how many it
// found.
inline constexpr std::size_t most_before_newline = 78;
using Search = std::size_t (*)(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                               std::uint32_t* newlines);

std::size_t find_portable(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                          std::uint32_t* newlines);
// Only in a build for x86-64; call it only where wide_usable() says so.
std::size_t find_wide(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                      std::uint32_t* newlines);

// The same 64 bytes at a look, in a build for x86-64; call it only where widest_usable()
// says so. The wide way runs it where the processor has AVX-512 (BW and VBMI2) too.
std::size_t find_widest(const char* block, std::size_t start, std::size_t end, std::size_t wanted,
                        std::uint32_t* newlines);

// Whether this build has the wide search and this processor can run it.
bool wide_usable();
// Whether this build has the widest search and this processor can run it.
bool widest_usable();

// The search to use for `choice`, as line_search_run() tells it.
Search search_for(LineSearch choice);

}  // namespace line_ends
}  // namespace tambrix
