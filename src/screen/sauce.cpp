/*
 * Builds the trailer that lets a viewer identify a colour bulletin. with_sauce copies the text,
 * adds the mark and then the record, which sauce_record appends field by field through the
 * helpers. Nothing is patched afterwards, so a field's offset is the sum of the widths before it,
 * and the widths must total 128.
 */
#include "screen/sauce.h"

#include <algorithm>
#include <cstdint>

namespace tambrix {

namespace {

constexpr char end_of_file = '\x1A';
constexpr unsigned char data_type_character = 1;
constexpr unsigned char file_type_ansi = 1;

// A character field, padded with blanks to its width; longer text is cut.
void put_characters(std::string& record, std::string_view text, std::size_t width) {
    const std::string_view kept = text.substr(0, std::min(text.size(), width));
    for (const char c : kept) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be blanked without
        // this cast.
        const auto byte = static_cast<unsigned char>(c);
        record += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    record.append(width - kept.size(), ' ');
}

// Low byte first: 80 in two bytes gives 0x50, 0x00.
void put_number(std::string& record, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        record += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

// Saturates instead of wrapping: 70000 lines in a 16-bit field give 65535, not 4464.
std::uint32_t clamped(std::size_t value, std::uint32_t most) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(value, most));
}

}  // namespace

std::string sauce_record(const SauceFacts& facts) {
    std::string record = "SAUCE00";
    put_characters(record, facts.title, sauce_title_size);
    put_characters(record, {}, 20);  // Author
    put_characters(record, {}, 20);  // Group
    put_characters(record, facts.date.size() == 8 ? facts.date : std::string_view{}, 8);
    put_number(record, clamped(facts.file_size, UINT32_MAX), 4);
    record += static_cast<char>(data_type_character);
    record += static_cast<char>(file_type_ansi);
    // A negative count becomes 0 before the cast, which would otherwise make it huge and clamp it
    // to 65535.
    put_number(record, clamped(static_cast<std::size_t>(std::max(facts.columns, 0)), UINT16_MAX), 2);  // TInfo1
    put_number(record, clamped(static_cast<std::size_t>(std::max(facts.lines, 0)), UINT16_MAX), 2);    // TInfo2
    put_number(record, 0, 2);                                                                          // TInfo3
    put_number(record, 0, 2);                                                                          // TInfo4
    record += '\0';           // Comments: no comment block
    record += '\0';           // TFlags: no preference for blinking, spacing or aspect
    record.append(22, '\0');  // TInfoS: no font named
    return record;
}

std::string with_sauce(std::string_view text, std::string_view title, std::string_view date, int lines) {
    std::string file(text);
    file += end_of_file;
    file += sauce_record({.title = title, .date = date, .file_size = text.size(), .columns = 80, .lines = lines});
    return file;
}

}  // namespace tambrix
