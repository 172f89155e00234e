#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace tambrix {

// What the command line asks for.
struct Options {
    bool GeneralFlag = false;  // /G: the general page, general.bul (GeneralFlag)
    bool BulletFlag = false;   // /B: the bulletin chart, bullet.bul (BulletFlag)
    bool DoorFlag = false;     // /D: the door chart, door.bul (DoorFlag)
    bool TimeFlag = false;     // /T: the time chart, time.bul (TimeFlag)
    // The header words, each followed by one space, cut at 79 bytes; code page 437 (header).
    char header[80] = {};
    // Length of `header` minus one, 0 when it is empty: at most 78 (hcount).
    int hcount = 0;
    // The arguments examined that are no switch and no header word, in order.
    std::vector<std::string_view> ignored;

    [[nodiscard]] bool any_report() const { return GeneralFlag || BulletFlag || DoorFlag || TimeFlag; }
    [[nodiscard]] std::string_view header_text() const;
};

// The arguments after the program's name; `ignored` points into them.
Options parse_command_line(std::span<const std::string_view> arguments);

}  // namespace tambrix
