// The command line over any argument list: the input split at each newline into arguments.
//
// The header never holds more than 79 bytes or a NUL, hcount is its length minus one (so at
// most 78), and for arguments a shell could pass (no NUL) switches and header are exactly
// what a plain reading of the rules gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "screen/cp437.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_args: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

bool is_switch(std::string_view argument, char letter) {
    return argument.size() == 2 && argument[0] == '/' && (argument[1] == letter || argument[1] == letter + 32);
}

bool is_ascii(std::string_view word) {
    for (char c : word) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Code points of a word that is valid UTF-8, or -1.
int utf8_code_points(std::string_view word) {
    int points = 0;
    std::size_t i = 0;
    while (i < word.size()) {
        const auto lead = static_cast<unsigned char>(word[i]);
        std::size_t length = 1;
        std::uint32_t point = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07U;
        } else if (lead >= 0xE0) {
            length = lead <= 0xEF ? 3 : 0;
            point = lead & 0x0FU;
        } else if (lead >= 0xC2) {
            length = 2;
            point = lead & 0x1FU;
        } else if (lead >= 0x80) {
            length = 0;
        }
        if (length == 0 || i + length > word.size()) {
            return -1;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(word[i + k]);
            if ((next & 0xC0U) != 0x80) {
                return -1;
            }
            point = (point << 6) | (next & 0x3FU);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return -1;
        }
        i += length;
        ++points;
    }
    return points;
}

// A non-ASCII word in valid UTF-8 becomes one byte per character: ASCII kept, every other
// character a byte from 0x80 up or '?'. Anything else is taken as it is.
void check_conversion(std::string_view word) {
    const std::string converted = tambrix::utf8_to_cp437(word);
    const int points = utf8_code_points(word);
    if (is_ascii(word) || points < 0) {
        check(converted == word, "a word that needs no conversion was changed");
        return;
    }
    check(converted.size() == static_cast<std::size_t>(points), "not one byte per character");
    std::size_t i = 0;
    for (char out : converted) {
        const auto lead = static_cast<unsigned char>(word[i]);
        if (lead < 0x80) {
            check(out == word[i], "an ASCII character was changed");
            ++i;
            continue;
        }
        check(static_cast<unsigned char>(out) >= 0x80 || out == '?', "a character became a control or ASCII byte");
        i += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> arguments;
    std::size_t start = 0;
    while (start <= input.size() && arguments.size() < 256) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    const tambrix::Options options = tambrix::parse_command_line(arguments);
    const std::size_t length = std::strlen(options.header);
    check(length <= 79, "header longer than 79 bytes");
    check(options.header_text().size() == length, "header text and header differ");
    check(options.hcount == (length > 0 ? static_cast<int>(length) - 1 : 0), "hcount is not the length minus one");
    check(options.hcount >= 0 && options.hcount <= 78, "hcount out of range");

    bool has_nul = false;
    int general = 0;
    int bullet = 0;
    int door = 0;
    int time = 0;
    std::string header;
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string_view argument = arguments[i++];
        has_nul = has_nul || argument.find('\0') != std::string_view::npos;
        general |= is_switch(argument, 'G') ? 1 : 0;
        bullet |= is_switch(argument, 'B') ? 1 : 0;
        door |= is_switch(argument, 'D') ? 1 : 0;
        time |= is_switch(argument, 'T') ? 1 : 0;
        if (is_switch(argument, 'P')) {
            for (; i < arguments.size() && !arguments[i].starts_with('/'); ++i) {
                has_nul = has_nul || arguments[i].find('\0') != std::string_view::npos;
                check_conversion(arguments[i]);
                header += tambrix::utf8_to_cp437(arguments[i]);
                header += ' ';
            }
        }
    }
    check(options.GeneralFlag == general && options.BulletFlag == bullet && options.DoorFlag == door &&
              options.TimeFlag == time,
          "switches differ from the arguments");
    if (!has_nul) {
        check(options.header_text() == std::string_view(header).substr(0, 79), "header differs from its words");
    }
    return 0;
}
