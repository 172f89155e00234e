#include "screen/cp437.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tambrix {
namespace {

// What a PC screen shows for each byte. The control range shows glyphs rather
// than acting on the screen, because the video card draws every byte it is
// given; 0x00 is drawn as nothing, so a space stands in for it.
constexpr std::array<char32_t, 256> code_points = [] {
    std::array<char32_t, 256> table{};
    constexpr char32_t controls[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    };
    constexpr char32_t upper_half[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    for (std::size_t i = 0; i < 32; ++i) {
        table[i] = controls[i];
    }
    for (std::size_t i = 32; i < 127; ++i) {
        table[i] = static_cast<char32_t>(i);
    }
    table[0x7F] = 0x2302;
    for (std::size_t i = 0; i < 128; ++i) {
        table[0x80 + i] = upper_half[i];
    }
    return table;
}();

// Every glyph lies in the Basic Multilingual Plane, so three bytes suffice.
struct Encoded {
    char bytes[3];
    unsigned char size;
};

constexpr std::array<Encoded, 256> utf8_forms = [] {
    std::array<Encoded, 256> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        const char32_t cp = code_points[i];
        Encoded& e = table[i];
        if (cp < 0x80) {
            e.bytes[0] = static_cast<char>(cp);
            e.size = 1;
        } else if (cp < 0x800) {
            e.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            e.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            e.size = 2;
        } else {
            e.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            e.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            e.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            e.size = 3;
        }
    }
    return table;
}();

constexpr std::array<char, 256> ascii_stand_ins = [] {
    std::array<char, 256> table{};
    for (char& c : table) {
        c = '?';
    }
    table[0x00] = ' ';
    for (std::size_t i = 0x20; i < 0x7F; ++i) {
        table[i] = static_cast<char>(i);
    }
    // Box drawing runs from 0xB3 to 0xDA. Only two pieces are purely
    // horizontal and two purely vertical; every other one joins lines, and a
    // '+' keeps a frame's corners and tees recognisable.
    for (std::size_t i = 0xB3; i <= 0xDA; ++i) {
        table[i] = '+';
    }
    table[0xC4] = '-';
    table[0xCD] = '-';
    table[0xB3] = '|';
    table[0xBA] = '|';
    for (std::size_t i = 0xB0; i <= 0xB2; ++i) {
        table[i] = '#';
    }
    for (std::size_t i = 0xDB; i <= 0xDF; ++i) {
        table[i] = '#';
    }
    // A chart's half-height bar: as '#' it looked like a bar of a whole block.
    table[0xDC] = '_';
    return table;
}();

}  // namespace

std::optional<char32_t> decode_utf8(std::string_view word, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(word[pos]);
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (word.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(word[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    pos += length;
    return cp;
}

namespace {

// Only the upper half is searched: the glyphs of the control range and 0x7F
// are for display, and typing one must not put a control byte into a word.
char to_cp437(char32_t cp) {
    if (cp < 0x80) {
        return static_cast<char>(cp);
    }
    for (std::size_t i = 0x80; i < 0x100; ++i) {
        if (code_points[i] == cp) {
            return static_cast<char>(i);
        }
    }
    return '?';
}

}  // namespace

std::string_view cp437_to_utf8(unsigned char byte) {
    const Encoded& e = utf8_forms[byte];
    return {e.bytes, e.size};
}

char cp437_to_ascii(unsigned char byte) {
    return ascii_stand_ins[byte];
}

std::string utf8_to_cp437(std::string_view word) {
    // Pure ASCII decodes to itself, so it needs no separate path.
    std::string out;
    out.reserve(word.size());
    for (std::size_t pos = 0; pos < word.size();) {
        const std::optional<char32_t> cp = decode_utf8(word, pos);
        if (!cp) {
            return std::string(word);
        }
        out.push_back(to_cp437(*cp));
    }
    return out;
}

}  // namespace tambrix
