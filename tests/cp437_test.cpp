#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "screen/glyphs.h"

namespace tambrix {
namespace {

// Shown as hex so a failure names the bytes rather than printing mojibake.
std::string hex(std::string_view s) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

TEST(Cp437ToUtf8, StatedGlyphs) {
    struct Case {
        unsigned char byte;
        std::string_view utf8;
    };
    const Case cases[] = {
        {0x00, " "},                                                     // an empty cell
        {0x01, "\u263A"},                                                // ☺
        {0x02, "\u263B"},                                                // ☻
        {0x07, "\u2022"},                                                // •
        {0x0A, "\u25D9"},                                                // ◙
        {0x0D, "\u266A"},                                                // ♪
        {0x14, "\u00B6"},                                                // ¶
        {0x1B, "\u2190"},                                                // ←
        {0x1F, "\u25BC"},                                                // ▼
        {0x20, " "},        {0x41, "A"}, {0x7E, "~"}, {0x7F, "\u2302"},  // ⌂
        {0x80, "\u00C7"},                                                // Ç
        {0x82, "\u00E9"},                                                // é
        {0x9E, "\u20A7"},                                                // ₧
        {0x9F, "\u0192"},                                                // ƒ
        {0xA9, "\u2310"},                                                // ⌐
        {0xB0, "\u2591"},                                                // ░
        {0xB3, "\u2502"},                                                // │
        {0xBA, "\u2551"},                                                // ║
        {0xC4, "\u2500"},                                                // ─
        {0xC9, "\u2554"},                                                // ╔
        {0xCD, "\u2550"},                                                // ═
        {0xDA, "\u250C"},                                                // ┌
        {0xDB, "\u2588"},                                                // █
        {0xDC, "\u2584"},                                                // ▄
        {0xDF, "\u2580"},                                                // ▀
        {0xE1, "\u00DF"},                                                // ß
        {0xE6, "\u00B5"},                                                // µ
        {0xEA, "\u03A9"},                                                // Ω
        {0xF9, "\u2219"},                                                // ∙
        {0xFA, "\u00B7"},                                                // ·
        {0xFE, "\u25A0"},                                                // ■
        {0xFF, "\xC2\xA0"},                                              // no-break space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(cp437_to_utf8(c.byte)), hex(c.utf8))
            << "byte 0x" << hex(std::string(1, static_cast<char>(c.byte)));
    }
}

// The charts' glyphs, which the pages and their tests share, are the lines and blocks
// their names say.
TEST(Cp437ToUtf8, ChartGlyphsShowWhatTheyAreNamedFor) {
    struct Case {
        unsigned char byte;
        std::string_view utf8;
    };
    for (const Case& c :
         {Case{glyph::vertical_line, "\u2502"}, Case{glyph::corner, "\u2514"}, Case{glyph::horizontal_line, "\u2500"},
          Case{glyph::scale_mark, "\u253C"}, Case{glyph::full_block, "\u2588"}, Case{glyph::half_block, "\u2584"}}) {
        EXPECT_EQ(hex(cp437_to_utf8(c.byte)), hex(c.utf8))
            << "byte 0x" << hex(std::string(1, static_cast<char>(c.byte)));
    }
}

TEST(Cp437ToUtf8, PrintableAsciiIsItself) {
    for (unsigned b = 0x20; b < 0x7F; ++b) {
        EXPECT_EQ(cp437_to_utf8(static_cast<unsigned char>(b)), std::string(1, static_cast<char>(b)));
    }
}

// Only 0x00 borrows another byte's glyph; any other repeat would be a slip in
// the table and would make two bytes indistinguishable on screen.
TEST(Cp437ToUtf8, GlyphsAreDistinctExceptTheEmptyCell) {
    std::set<std::string_view> seen;
    for (unsigned b = 1; b < 256; ++b) {
        const std::string_view glyph = cp437_to_utf8(static_cast<unsigned char>(b));
        EXPECT_FALSE(glyph.empty()) << "byte " << b;
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " repeats " << hex(glyph);
    }
}

TEST(Cp437ToUtf8, UpperHalfRoundTripsThroughUtf8) {
    std::string all;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(hex(utf8_to_cp437(cp437_to_utf8(static_cast<unsigned char>(b)))), hex(byte));
        all += cp437_to_utf8(static_cast<unsigned char>(b));
    }
    std::string expected;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        expected += static_cast<char>(b);
    }
    EXPECT_EQ(hex(utf8_to_cp437(all)), hex(expected));
}

// The glyphs of the control bytes are for display only: typing one back must
// not smuggle a control byte into a word.
TEST(Cp437ToUtf8, ControlGlyphsDoNotConvertBackToControls) {
    for (unsigned b = 0x01; b < 0x20; ++b) {
        EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(static_cast<unsigned char>(b))), "?") << "byte " << b;
    }
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(0x7F)), "?");
}

TEST(Cp437ToAscii, StatedStandIns) {
    struct Case {
        unsigned char byte;
        char ascii;
    };
    const Case cases[] = {
        {0x00, ' '},
        {0x20, ' '},
        {0x41, 'A'},
        {0x7E, '~'},
        // control glyphs and 0x7F
        {0x01, '?'},
        {0x09, '?'},
        {0x0A, '?'},
        {0x1B, '?'},
        {0x1F, '?'},
        {0x7F, '?'},
        // lines
        {0xC4, '-'},
        {0xCD, '-'},
        {0xB3, '|'},
        {0xBA, '|'},
        // corners, tees and crossings, single and double
        {0xB4, '+'},
        {0xB9, '+'},
        {0xBB, '+'},
        {0xBF, '+'},
        {0xC0, '+'},
        {0xC3, '+'},
        {0xC5, '+'},
        {0xC9, '+'},
        {0xCC, '+'},
        {0xCE, '+'},
        {0xD8, '+'},
        {0xD9, '+'},
        {0xDA, '+'},
        // shades and blocks
        {0xB0, '#'},
        {0xB1, '#'},
        {0xB2, '#'},
        {0xDB, '#'},
        {0xDC, '_'},
        {0xDD, '#'},
        {0xDE, '#'},
        {0xDF, '#'},
        // letters, symbols, Greek, maths
        {0x80, '?'},
        {0x82, '?'},
        {0x9B, '?'},
        {0xAF, '?'},
        {0xE0, '?'},
        {0xE1, '?'},
        {0xF1, '?'},
        {0xFB, '?'},
        {0xFE, '?'},
        {0xFF, '?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_to_ascii(c.byte), c.ascii) << "byte " << unsigned{c.byte};
    }
}

TEST(Cp437ToAscii, EveryStandInIsPrintable) {
    for (unsigned b = 0; b < 256; ++b) {
        const char c = cp437_to_ascii(static_cast<unsigned char>(b));
        EXPECT_GE(c, 0x20) << "byte " << b;
        EXPECT_LE(c, 0x7E) << "byte " << b;
    }
}

// Every piece of the box-drawing block must keep a frame readable; a '?' in
// the middle of a border would mean a piece was missed.
TEST(Cp437ToAscii, EveryBoxPieceIsALineOrAJoint) {
    for (unsigned b = 0xB3; b <= 0xDA; ++b) {
        const char c = cp437_to_ascii(static_cast<unsigned char>(b));
        EXPECT_TRUE(c == '-' || c == '|' || c == '+') << "byte " << b << " gives " << c;
    }
}

TEST(Utf8ToCp437, ConvertsCharacters) {
    struct Case {
        std::string_view utf8;
        std::string_view cp437;
    };
    const Case cases[] = {
        {"", ""},
        {"SYSOP", "SYSOP"},
        {"a b\tc", "a b\tc"},  // ASCII control bytes are the caller's own
        {"del\x7F", "del\x7F"},
        {"Caf\u00E9", "Caf\x82"},
        {"na\u00EFve", "na\x8Bve"},
        {"Z\u00FCrich", "Z\x81rich"},
        {"\u00C7a",
         "\x80"
         "a"},
        {"Stra\u00DFe",
         "Stra\xE1"
         "e"},
        {"\u00A3"
         "5",
         "\x9C"
         "5"},
        {"\u00B5s", "\xE6s"},
        {"\u2500\u2502\u2588", "\xC4\xB3\xDB"},
        {"\u00A0", "\xFF"},
        // outside code page 437
        {"\u20AC", "?"},      // €
        {"\u65E5", "?"},      // 日
        {"\U0001F600", "?"},  // a four-byte character
        {"\u03B2", "?"},      // β: 0xE1 is ß, not beta
        {"\u00E3o", "?o"},    // ã
        {"Z\u00FCrich \u20AC"
         "5",
         "Z\x81rich ?5"},
        // the glyphs of control bytes and 0x7F
        {"\u263A", "?"},
        {"\u2190", "?"},
        {"\u00B6\u00A7", "??"},
        {"\u2302", "?"},
        // the edges of each valid range
        {"\xC2\x80", "?"},          // U+0080
        {"\xDF\xBF", "?"},          // U+07FF
        {"\xE0\xA0\x80", "?"},      // U+0800
        {"\xED\x9F\xBF", "?"},      // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", "?"},      // U+E000, just above them
        {"\xEF\xBF\xBF", "?"},      // U+FFFF
        {"\xF0\x90\x80\x80", "?"},  // U+10000
        {"\xF4\x8F\xBF\xBF", "?"},  // U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(utf8_to_cp437(c.utf8)), hex(c.cp437)) << "input " << hex(c.utf8);
    }
}

// A word that is not UTF-8 was most likely typed on a code page 437 terminal
// already, so none of it may be altered, not even a valid prefix.
TEST(Utf8ToCp437, InvalidUtf8ComesBackUnchanged) {
    const std::string_view cases[] = {
        "Caf\x82",  // a code page 437 word: a lone continuation byte
        "\x80",
        "\xBF",
        "\xC0\xAF",  // overlong '/'
        "\xC1\xBF",
        "\xE0\x80\xAF",  // overlong in three bytes
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\xAF",  // overlong in four bytes
        "\xF0\x8F\xBF\xBF",
        "\xED\xA0\x80",  // surrogates
        "\xED\xBF\xBF",
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFE",
        "\xFF",
        "\xC3",  // truncated
        "\xE2\x94",
        "\xF0\x9F\x98",
        "\xC3\x41",  // continuation missing mid-word (0x41 is 'A')
        "\xE2\x41\x80",
        "\xC3\xA9\xC3",      // é, then a truncated character
        "\xE2\x82\xAC\x80",  // €, then a stray continuation byte
        "\xC9\xCD\xBB",      // a code page 437 frame top: ╔═╗
    };
    for (const std::string_view word : cases) {
        EXPECT_EQ(hex(utf8_to_cp437(word)), hex(word));
    }
}

// The word may be a view into a longer buffer; a character cut short by the
// end of the view must not be completed from the bytes that follow it.
TEST(Utf8ToCp437, StopsAtTheEndOfTheView) {
    const std::string_view buffer = "Caf\u00E9";
    const std::string_view cut = buffer.substr(0, buffer.size() - 1);
    EXPECT_EQ(hex(utf8_to_cp437(cut)), hex(cut));
}

}  // namespace
}  // namespace tambrix
