#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tambrix {

// The UTF-8 bytes of the graphic form of a code page 437 byte, as shown on a
// UTF-8 terminal. Byte 0x00 is an empty cell and comes back as a space; the
// other control bytes and 0x7F come back as the glyphs a PC screen shows for
// them. The view refers to static storage and stays valid for the program's
// lifetime.
std::string_view cp437_to_utf8(unsigned char byte);

// A plain ASCII stand-in for a terminal that cannot show Unicode: box lines
// become '-', '|' and '+', shades and blocks '#' but the lower half block
// '_', byte 0x00 a space, and anything else outside printable ASCII '?'.
// Never a control character.
char cp437_to_ascii(unsigned char byte);

// Decodes the UTF-8 character at word[pos] and advances pos past it, or gives nothing where
// the bytes there are not well-formed UTF-8: overlong forms, surrogates and values beyond
// U+10FFFF are refused, since a word holding them is more likely raw code page 437 than
// text. The one decoder of UTF-8, for the screen and for messages.
std::optional<char32_t> decode_utf8(std::string_view word, std::size_t& pos);

// Converts one command-line word typed in UTF-8 into code page 437. A word
// that is pure ASCII or is not valid UTF-8 is taken to be already in the
// right form and comes back unchanged. Otherwise each character outside code
// page 437's 0x80-0xFF half becomes '?', so the result never holds a control
// byte that the word did not already contain.
std::string utf8_to_cp437(std::string_view word);

}  // namespace tambrix
