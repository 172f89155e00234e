#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tambrix {

inline constexpr std::size_t sauce_size = 128;
inline constexpr std::size_t sauce_title_size = 35;

// What a colour bulletin's SAUCE record says of it.
struct SauceFacts {
    std::string_view title;     // cut to its field; a control byte is a blank there too
    std::string_view date;      // CCYYMMDD, or empty for a date not known: eight blanks
    std::size_t file_size = 0;  // the bytes before the end-of-file mark
    int columns = 80;
    int lines = 0;
};

// The 128-byte SAUCE 00.00 record of a character file in ANSI: the fields of the record in
// their order, numbers little-endian, no comment block, no font named.
std::string sauce_record(const SauceFacts& facts);

// The file `text` as a viewer that reads SAUCE expects it: the text, Ctrl-Z, which stops a
// display before the record, and the record, which counts the text's own bytes.
std::string with_sauce(std::string_view text, std::string_view title, std::string_view date, int lines);

}  // namespace tambrix
