/*
 * Turns the arguments into an Options in one pass from left to right. Single-letter switches set
 * flags, /P gathers the words after it into a fixed-size header, and an argument that matches
 * nothing is listed as ignored without ending the parse.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "screen/cp437.h"

namespace tambrix {

namespace {

// Expects a capital: 'G' - 'A' + 'a' is 'g', so /G and /g match, but /gb does not.
bool same_switch(std::string_view argument, char letter) {
    return argument.size() == 2 && argument[0] == '/' &&
           (argument[1] == letter || argument[1] == static_cast<char>(letter - 'A' + 'a'));
}

// Words past the 79th byte do not fit the pages' header line and are cut off.
void append_word(Options& options, std::string_view word) {
    const std::size_t used = std::strlen(options.header);
    // One byte is kept for the NUL; in a full header room is 0 and further words add nothing.
    const std::size_t room = sizeof options.header - 1 - used;
    std::string piece = utf8_to_cp437(word);
    piece += ' ';
    // A NUL could not have come from a command line; stop there all the same.
    piece.resize(std::min({piece.size(), room, std::strlen(piece.c_str())}));
    std::memcpy(options.header + used, piece.data(), piece.size());
    options.header[used + piece.size()] = '\0';
}

}  // namespace

std::string_view Options::header_text() const {
    return {header, std::strlen(header)};
}

Options parse_command_line(std::span<const std::string_view> arguments) {
    Options options;
    std::size_t i = 0;
    while (i < arguments.size()) {
        const std::string_view argument = arguments[i++];
        if (same_switch(argument, 'G')) {
            options.GeneralFlag = true;
        } else if (same_switch(argument, 'B')) {
            options.BulletFlag = true;
        } else if (same_switch(argument, 'D')) {
            options.DoorFlag = true;
        } else if (same_switch(argument, 'T')) {
            options.TimeFlag = true;
        } else if (same_switch(argument, 'P')) {
            // A word starting with '/' is left for the outer loop to read as a switch. A second /P
            // adds to the same header.
            while (i < arguments.size() && !arguments[i].starts_with('/')) {
                append_word(options, arguments[i++]);
            }
        } else {
            options.ignored.push_back(argument);
        }
    }
    const auto length = static_cast<int>(std::strlen(options.header));
    // Leaves out the space that follows the last word: "The Glimmerdowns BBS " is 21 bytes, so
    // hcount is 20.
    options.hcount = length > 0 ? length - 1 : 0;
    return options;
}

}  // namespace tambrix
