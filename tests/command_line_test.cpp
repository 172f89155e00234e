/*
 * Runs argument lists through parse_command_line and checks the switch flags, the header text and
 * the header's count in the Options that comes back. The cases sit in tables: parse turns a case's
 * strings into views, flags_of reduces the result to a comparable Flags, and joined labels a
 * failure with its arguments. The first test covers how switches and header words interact, the
 * second the length limit, and the third the conversion of header words from UTF-8 to code page
 * 437. No state is shared between the tests.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tambrix {
namespace {

// The views point into the caller's strings. In calls with a braced list those strings are gone by
// the next statement, so reading the result there relies on Options keeping no view of them.
Options parse(const std::vector<std::string>& arguments) {
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return parse_command_line(views);
}

struct Flags {
    int general, bulletin, door, time;
    bool operator==(const Flags&) const = default;
};

// GoogleTest picks this up to print a mismatch as, for example, "G1 B0 D0 T1" instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Flags& f) {
    return out << "G" << f.general << " B" << f.bulletin << " D" << f.door << " T" << f.time;
}

// The values are matched by position, so their order must follow the member order of Flags.
Flags flags_of(const Options& options) {
    return {options.GeneralFlag, options.BulletFlag, options.DoorFlag, options.TimeFlag};
}

// The brackets make empty arguments and stray spaces visible: "/G " prints as [/G ] and an empty
// argument as [].
std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text += "[" + argument + "]";
    }
    return text;
}

TEST(CommandLine, SwitchesAndHeaderWords) {
    struct Case {
        std::vector<std::string> arguments;
        Flags flags;
        std::string header;
        // One less than the header's length, leaving out the trailing space: "Spring Report " is
        // 14 bytes and gives 13. It is 0 both for no header and for a lone space.
        int hcount;
    };
    // Words are collected after /P until another argument starting with '/', even an unknown one:
    // in "/P Open /X Day" the word Day is dropped. A later /P resumes and appends, so "/P Spring
    // /B /P Report" sets the B flag and still gives "Spring Report ".
    const Case cases[] = {
        {{}, {0, 0, 0, 0}, "", 0},
        {{"/G"}, {1, 0, 0, 0}, "", 0},
        {{"/B"}, {0, 1, 0, 0}, "", 0},
        {{"/D"}, {0, 0, 1, 0}, "", 0},
        {{"/T"}, {0, 0, 0, 1}, "", 0},
        {{"/g", "/b", "/d", "/t"}, {1, 1, 1, 1}, "", 0},
        {{"/T", "/G"}, {1, 0, 0, 1}, "", 0},
        // Whole arguments only.
        {{"/GB"}, {0, 0, 0, 0}, "", 0},
        {{"-G"}, {0, 0, 0, 0}, "", 0},
        {{"G"}, {0, 0, 0, 0}, "", 0},
        {{"/"}, {0, 0, 0, 0}, "", 0},
        {{"//G"}, {0, 0, 0, 0}, "", 0},
        {{"/G "}, {0, 0, 0, 0}, "", 0},
        {{" /G"}, {0, 0, 0, 0}, "", 0},
        {{"/X", "word", ""}, {0, 0, 0, 0}, "", 0},
        {{"/G", "/G", "/g"}, {1, 0, 0, 0}, "", 0},
        // Header words.
        {{"/P", "The", "Glimmerdowns", "BBS"}, {0, 0, 0, 0}, "The Glimmerdowns BBS ", 20},
        {{"/G", "/T", "/P", "The", "Glimmerdowns", "BBS"}, {1, 0, 0, 1}, "The Glimmerdowns BBS ", 20},
        {{"/P", "Spring", "/B", "/P", "Report"}, {0, 1, 0, 0}, "Spring Report ", 13},
        {{"/G", "/P", "Open", "/X", "Day"}, {1, 0, 0, 0}, "Open ", 4},
        {{"/p", "lower", "case"}, {0, 0, 0, 0}, "lower case ", 10},
        {{"/P"}, {0, 0, 0, 0}, "", 0},
        {{"/P", "/T"}, {0, 0, 0, 1}, "", 0},
        {{"/T", "/P"}, {0, 0, 0, 1}, "", 0},
        {{"/P", "Board", "news", "/D"}, {0, 0, 1, 0}, "Board news ", 10},
        {{"/P", "a", "/P", "/P", "b"}, {0, 0, 0, 0}, "a b ", 3},
        {{"/P", "/PX", "word"}, {0, 0, 0, 0}, "", 0},
        {{"/P", "x"}, {0, 0, 0, 0}, "x ", 1},
        // Words that look like switches without the '/' are words.
        {{"/P", "G", "-T", "/G"}, {1, 0, 0, 0}, "G -T ", 4},
        {{"/P", ""}, {0, 0, 0, 0}, " ", 0},
        {{"/T", "word"}, {0, 0, 0, 1}, "", 0},
    };
    for (const Case& c : cases) {
        const Options options = parse(c.arguments);
        EXPECT_EQ(flags_of(options), c.flags) << joined(c.arguments);
        EXPECT_EQ(options.header_text(), c.header) << joined(c.arguments);
        EXPECT_EQ(options.hcount, c.hcount) << joined(c.arguments);
        // A header alone does not count as a report: "/P x" must give false.
        EXPECT_EQ(options.any_report(), (c.flags != Flags{0, 0, 0, 0})) << joined(c.arguments);
    }
}

TEST(CommandLine, HeaderIsCutAtSeventyNineBytes) {
    const std::string nine = "abcdefghi";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string header;
    };
    // Nine letters and a space take ten bytes, so seven words fill 70 and the eighth ends at 79
    // with no room for its space; the last two words vanish.
    const Case cases[] = {
        {"ten words of ten bytes",
         {"/P", nine, nine, nine, nine, nine, nine, nine, nine, nine, nine},
         nine + " " + nine + " " + nine + " " + nine + " " + nine + " " + nine + " " + nine + " " + nine},
        {"one long word", {"/P", std::string(200, 'w')}, std::string(79, 'w')},
        {"78 bytes and the space", {"/P", std::string(78, 'w')}, std::string(78, 'w') + " "},
        {"79 bytes lose the space", {"/P", std::string(79, 'w')}, std::string(79, 'w')},
        {"a full header takes no more", {"/P", std::string(79, 'w'), "/P", "more"}, std::string(79, 'w')},
    };
    for (const Case& c : cases) {
        const Options options = parse(c.arguments);
        EXPECT_EQ(options.header_text(), c.header) << c.what;
        // When the cut removes the trailing space, the count still drops by one, so a full header
        // of 79 bytes gives 78.
        EXPECT_EQ(options.hcount, static_cast<int>(c.header.size()) - 1) << c.what;
        EXPECT_LE(options.hcount, 78) << c.what;
        // Index 79 lies just past the longest header, so the text stays terminated even when full.
        EXPECT_EQ(options.header[79], '\0') << c.what;
    }
    // Switches after a full header still count.
    const Options options = parse({"/P", std::string(100, 'w'), "/B"});
    EXPECT_TRUE(options.BulletFlag);
    EXPECT_EQ(options.hcount, 78);
}

TEST(CommandLine, HeaderWordsInUtf8BecomeCodePage437) {
    struct Case {
        std::vector<std::string> arguments;
        std::string header;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\x9F"
    // joined to "e" would read as one oversized escape.
    const Case cases[] = {
        {{"/P", "Caf\xC3\xA9"}, "Caf\x82 "},  // é
        {{"/P",
          "Gr\xC3\xBC\xC3\x9F"
          "e"},
         "Gr\x81\xE1"
         "e "},  // ü ß
        {{"/P",
          "\xE2\x96\x88"
          "ox"},
         "\xDB"
         "ox "},  // █
        {{"/P",
          "\xE2\x82\xAC"
          "uro"},
         "?uro "},                       // € is not in the code page
        {{"/P", "\xE2\x98\xBA"}, "? "},  // ☺ must not become the control byte 0x01
        {{"/P", "plain", "Caf\xC3\xA9"}, "plain Caf\x82 "},
        // Not valid UTF-8: taken as typed.
        {{"/P", "Caf\xE9"}, "Caf\xE9 "},
        {{"/P", "\xC3"}, "\xC3 "},
        {{"/P", "\xC0\x80"}, std::string("\xC0\x80 ")},
        {{"/P", "\xED\xA0\x80"}, "\xED\xA0\x80 "},  // a surrogate
    };
    for (const Case& c : cases) {
        const Options options = parse(c.arguments);
        EXPECT_EQ(options.header_text(), c.header) << joined(c.arguments);
        EXPECT_EQ(options.hcount, static_cast<int>(c.header.size()) - 1) << joined(c.arguments);
    }
    // The cut counts the converted bytes: sixty é are sixty bytes, not 120.
    std::string word;
    for (int i = 0; i < 60; ++i) {
        word += "\xC3\xA9";
    }
    // A cut at 79 bytes before conversion would keep 39 characters and half of the next. Converted
    // first, the word is 60 bytes and its space still fits.
    const Options options = parse({"/P", word});
    EXPECT_EQ(options.header_text(), std::string(60, '\x82') + " ");
    EXPECT_EQ(options.hcount, 60);
}

}  // namespace
}  // namespace tambrix
