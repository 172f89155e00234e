// The command line over any argument list: the input split at each newline into arguments.
//
// The options are read as a plain reading of their rules gives: outside the header words an
// option takes its operand and the switches get the rest, and a line without any option or
// "--" word reaches the switches whole. Messages never carry a control byte. Of the switches,
// for the raw arguments and for those the options leave: the header never holds more than 79
// bytes or a NUL, hcount is its length minus one (so at most 78), and for arguments a shell
// could pass (no NUL) switches, header and ignored arguments are exactly what a plain reading
// of the rules gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/options.h"
#include "log/line_ends.h"
#include "screen/cp437.h"

namespace {

// Aborts so that the fuzzer stops on the input that broke a rule; the message on standard error
// says which rule it was.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_args: %s\n", what);
    std::abort();
}

// Doesn't return when the condition is false, so code after a check may rely on it, as
// check_conversion does for its index into the word.
void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

// `letter` must be an upper-case ASCII letter: adding 32 gives its lower case, 'P' (80) to 'p'
// (112). The size test keeps the indexing in range and means that "/Px" is no switch.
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
        // The lead byte fixes the length and leaves its payload bits in `point`. Length 0 marks a
        // byte that can't start a character: 0x80 to 0xC1 and 0xF5 up, the latter falling into the
        // 0xE0 branch.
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
        // Rejects a bad lead and a character cut off by the end of the word, before the loop below
        // reads its continuation bytes.
        if (length == 0 || i + length > word.size()) {
            return -1;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(word[i + k]);
            if ((next & 0xC0U) != 0x80) {
                return -1;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            point = (point << 6) | (next & 0x3FU);
        }
        // The smallest code point that needs this length. A lower one is an overlong form: E0 80
        // 80 decodes to 0, under 0x800, and makes the word invalid. The next test also refuses
        // surrogates (ED A0 80 is 0xD800) and values past 0x10FFFF.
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
    // An empty word counts as ASCII, so it must come back empty. Invalid UTF-8 must come back byte
    // for byte.
    if (is_ascii(word) || points < 0) {
        check(converted == word, "a word that needs no conversion was changed");
        return;
    }
    // Has to come before the walk below, which moves one character of `word` for each converted
    // byte and would run past the word's end if there were more bytes than characters.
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
        // The lead byte alone gives the step here, since the word has already been found to be
        // valid UTF-8.
        i += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
}

bool no_control_byte(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// The options that take an operand: the long ones also as "--name=OPERAND", the short ones
// with it attached ("-Cboard").
constexpr std::string_view with_operand[] = {"-C",           "--directory", "--json",  "--html",        "-o",
                                             "--output-dir", "--since",     "--until", "--line-search", "--history",
                                             "--log"};

// True for a bare option and for one with its operand attached. "--json=" counts, with an empty
// operand, and so does "-out", which reads as -o with "ut". "--jsonx" and "--quiet=1" do not, and
// check_options takes them for mistakes.
bool is_option(std::string_view argument) {
    for (const char* option : {"-h", "--help", "-V", "--version", "-q", "--quiet", "--ansi", "--sauce"}) {
        if (argument == option) {
            return true;
        }
    }
    for (const std::string_view option : with_operand) {
        if (argument == option) {
            return true;
        }
        // The size test comes first, so that argument[option.size()] exists when a long option
        // looks for its '='.
        if (argument.size() > option.size() && argument.starts_with(option) &&
            (!option.starts_with("--") || argument[option.size()] == '=')) {
            return true;
        }
    }
    return false;
}

// True for the bare form only. "--json=x" carries its operand with it, so check_options must not
// use up the next argument for it.
bool takes_operand(std::string_view argument) {
    for (const std::string_view option : with_operand) {
        if (argument == option) {
            return true;
        }
    }
    return false;
}

// The operand of `option` given inside `argument` ("--json=x", "-Cx"), if that is its form.
std::optional<std::string_view> attached(std::string_view argument, std::string_view option) {
    // An argument equal to the option has nothing attached and gives none, whereas "--json=" gives
    // an empty operand, which is a value like any other to the caller.
    if (argument.size() <= option.size() || !argument.starts_with(option)) {
        return std::nullopt;
    }
    if (!option.starts_with("--")) {
        return argument.substr(option.size());
    }
    if (argument[option.size()] != '=') {
        return std::nullopt;
    }
    return argument.substr(option.size() + 1);
}

// A date of the window's, as a number that orders as the days do; none for a mistake.
std::optional<int> window_day(std::string_view text) {
    // Reads `count` digits from `from`, or gives -1 at the first other character, which the range
    // test further down turns into a mistake. The caller has to know that the text is long enough.
    const auto number = [text](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t k = from; k < from + count; ++k) {
            if (text[k] < '0' || text[k] > '9') {
                return -1;
            }
            value = 10 * value + (text[k] - '0');
        }
        return value;
    };
    int year = -1;
    int month = -1;
    int day = -1;
    // Two forms are accepted, YYYY-MM-DD and MM-DD-YY. The length is tested before the dashes are
    // looked at.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        year = number(0, 4);
        month = number(5, 2);
        day = number(8, 2);
    } else if (text.size() == 8 && text[2] == '-' && text[5] == '-') {
        const int two_digits = number(6, 2);
        // Two-digit years from 80 up belong to the 1900s and the rest to the 2000s: 93 is 1993, 79
        // is 2079. The -1 of a bad number is kept apart, as adding 2000 to it would make a valid
        // 1999.
        year = two_digits < 0 ? -1 : (two_digits >= 80 ? 1900 : 2000) + two_digits;
        month = number(0, 2);
        day = number(3, 2);
    }
    if (year < 1980 || year > 2079 || month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    // A month is at most 12 and a day at most 31, so neither reaches into the next larger unit and
    // the order is that of the calendar. 1993-03-01 gives (1993 * 12 + 3) * 32 + 1 = 765409. The
    // gaps between numbers mean nothing.
    return (year * 12 + month) * 32 + day;
}

// The options as their rules read, one argument at a time.
void check_options(std::span<const std::string_view> arguments) {
    // The invocation under test. The rest of the function works out the same answer on its own,
    // from the arguments alone, and compares the two field by field.
    const tambrix::Invocation invocation = tambrix::read_invocation(arguments);
    std::vector<std::string_view> switches;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool mistake = false;
    bool ansi = false;
    bool sauce = false;
    std::optional<std::string> json;
    std::optional<std::string> html;
    std::optional<std::string> output_dir;
    std::optional<int> since;
    std::optional<int> until;
    std::optional<std::string> history;
    std::vector<std::string> logs;
    std::size_t header_warnings = 0;
    bool in_header = false;
    bool ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // The order of these tests is part of the rules. After "--" everything goes to the
        // switches, and inside a header even "--" is just a word.
        if (ended) {
            switches.push_back(argument);
            continue;
        }
        // In "/P My Board -q /G" the -q is a header word: it goes to the switches, earns a warning
        // and doesn't make the run quiet. "/G" starts with '/' and so ends the header.
        if (in_header && !argument.starts_with('/')) {
            header_warnings += is_option(argument) ? 1 : 0;
            switches.push_back(argument);
            continue;
        }
        in_header = false;
        if (argument == "--") {
            ended = true;
            continue;
        }
        if (!is_option(argument)) {
            // An unknown long option is a mistake, while an unknown short one such as "-x" goes on
            // to the switches.
            if (argument.size() >= 3 && argument.starts_with("--")) {
                mistake = true;
                continue;
            }
            in_header = is_switch(argument, 'P');
            switches.push_back(argument);
            continue;
        }
        // An option at the very end has no operand to take. This has to be settled before the next
        // statement steps to the following argument.
        if (takes_operand(argument) && i + 1 == arguments.size()) {
            mistake = true;
            continue;
        }
        // Takes the next argument whatever it looks like: "--json --quiet" names a file "--quiet"
        // and leaves the run as loud as before.
        const std::string_view operand = takes_operand(argument) ? arguments[++i] : std::string_view();
        help = help || argument == "-h" || argument == "--help";
        version = version || argument == "-V" || argument == "--version";
        quiet = quiet || argument == "-q" || argument == "--quiet";
        ansi = ansi || argument == "--ansi";
        sauce = sauce || argument == "--sauce";
        // The last one given wins, in either form: "--json a --json=b" leaves "b". The same holds
        // for the page, the output folder and the history, while each --log adds to a list.
        if (argument == "--json") {
            json = std::string(operand);
        } else if (const auto given = attached(argument, "--json")) {
            json = std::string(*given);
        }
        if (argument == "--html") {
            html = std::string(operand);
        } else if (const auto given = attached(argument, "--html")) {
            html = std::string(*given);
        }
        for (const std::string_view option : {"-o", "--output-dir"}) {
            if (argument == option) {
                output_dir = std::string(operand);
            } else if (const auto given = attached(argument, option)) {
                output_dir = std::string(*given);
            }
        }
        if (argument == "--history") {
            history = std::string(operand);
        } else if (const auto given = attached(argument, "--history")) {
            history = std::string(*given);
        }
        if (argument == "--log") {
            logs.emplace_back(operand);
        } else if (const auto given = attached(argument, "--log")) {
            logs.emplace_back(*given);
        }
        for (const std::string_view option : {"--since", "--until"}) {
            std::optional<std::string_view> date;
            if (argument == option) {
                date = operand;
            } else {
                date = attached(argument, option);
            }
            if (date) {
                const std::optional<int> day = window_day(*date);
                // A bad date stays a mistake even if a later, good one replaces it as the end of
                // the window.
                mistake = mistake || !day;
                (option == "--since" ? since : until) = day;
            }
        }
        // A line search that runs here, named as the manual names it.
        const std::optional<std::string_view> search =
            argument == "--line-search" ? std::optional(operand) : attached(argument, "--line-search");
        // Whether "wide" is accepted depends on the processor the fuzzer runs on, so the same
        // input can be a mistake on one machine and not on another.
        if (search) {
            const bool runs = *search == "portable" || (*search == "wide" && tambrix::line_ends::wide_usable());
            mistake = mistake || !runs;
        }
    }
    // The record describes a colour twin, which only --ansi asks for.
    mistake = mistake || (json == "-" && html == "-") || (since && until && *since > *until) || (sauce && !ansi);
    // Only the history reads several logs, or standard input.
    mistake = mistake || (!history && (logs.size() > 1 || (logs.size() == 1 && logs[0] == "-")));
    // Looks for a report among all the switches, those after "--" included. /P alone asks for
    // none, so "-q /P x" is refused.
    bool report = false;
    for (const std::string_view argument : switches) {
        report = report || is_switch(argument, 'G') || is_switch(argument, 'T') || is_switch(argument, 'B') ||
                 is_switch(argument, 'D');
    }
    // -q and nothing asked for: no usage screen could be seen, so the run is refused.
    const bool nothing_to_do = !help && !mistake && !version && quiet && !json && !html && !report;
    using Action = tambrix::Invocation::Action;
    // Help wins over a mistake, and a mistake over the version.
    const Action action = help                       ? Action::help
                          : mistake || nothing_to_do ? Action::usage_error
                          : version                  ? Action::version
                                                     : Action::run;
    check(invocation.action == action, "the options ask for another action");
    // An operand of "-" for the JSON or the page makes the run quiet even without -q.
    check(invocation.quiet == (quiet || json == "-" || html == "-"), "quiet differs from the options");
    check(invocation.json == json, "the JSON file differs from the options");
    check(invocation.html == html, "the page's file differs from the options");
    check(invocation.output_dir == output_dir, "the output folder differs from the options");
    check(invocation.history == history, "the history differs from the options");
    check(invocation.logs == logs, "the logs differ from the options");
    check(invocation.ansi == ansi && invocation.sauce == sauce, "the colour twins differ from the options");
    // Skipped after a mistake, since a bad date leaves its end of the window unset here.
    if (!mistake) {
        check(invocation.window.since.has_value() == since.has_value() &&
                  invocation.window.until.has_value() == until.has_value(),
              "the window differs from the options");
    }
    // Compares order as well as content, because the header takes its words from the arguments
    // that follow /P.
    check(invocation.switches == switches, "the switches got other arguments than the options left");
    check(invocation.warnings.size() == header_warnings, "not one warning per header word that spells an option");
    // Depends on the mistake and not on the action: with --help and a bad option the action is
    // help, yet the error line must still be there.
    check((mistake || nothing_to_do) == !invocation.error.empty(), "a usage error and its line disagree");
    check(no_control_byte(invocation.error), "a control byte in the usage error");
    for (const std::string& warning : invocation.warnings) {
        check(no_control_byte(warning), "a control byte in a warning");
    }

    // A DOS command line: no option and no "--" word anywhere, so none outside the header.
    bool dos = true;
    for (const std::string_view argument : arguments) {
        // Header words are tested too. One that spells an option would bring a warning, and the
        // check below expects none.
        dos = dos && !is_option(argument) && !argument.starts_with("--");
    }
    if (dos) {
        check(invocation.action == Action::run && !invocation.quiet && !invocation.directory && !invocation.json &&
                  !invocation.html && !invocation.output_dir && !invocation.window.given() && !invocation.history &&
                  invocation.logs.empty() && !invocation.ansi && !invocation.sauce && invocation.warnings.empty(),
              "a DOS command line changed its run");
        // With both end iterators given, std::equal also fails on different lengths.
        check(std::equal(arguments.begin(), arguments.end(), invocation.switches.begin(), invocation.switches.end()),
              "a DOS command line did not reach the switches whole");
    }
}

// The switches over `arguments`, as a plain reading of their rules gives.
void check_switches(std::span<const std::string_view> arguments) {
    const tambrix::Options options = tambrix::parse_command_line(arguments);
    const std::size_t length = std::strlen(options.header);
    check(length <= 79, "header longer than 79 bytes");
    check(options.header_text().size() == length, "header text and header differ");
    // An empty header gives 0 and not -1, the same as a header of one byte. "My Board " with its
    // closing blank is 9 bytes, so hcount is 8.
    check(options.hcount == (length > 0 ? static_cast<int>(length) - 1 : 0), "hcount is not the length minus one");
    check(options.hcount >= 0 && options.hcount <= 78, "hcount out of range");

    bool has_nul = false;
    bool general = false;
    bool bullet = false;
    bool door = false;
    bool time = false;
    std::string header;
    std::vector<std::string_view> ignored;
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string_view argument = arguments[i++];
        has_nul = has_nul || argument.find('\0') != std::string_view::npos;
        general = general || is_switch(argument, 'G');
        bullet = bullet || is_switch(argument, 'B');
        door = door || is_switch(argument, 'D');
        time = time || is_switch(argument, 'T');
        if (is_switch(argument, 'P')) {
            // Stops at the next argument that starts with '/' without using it up, so the outer
            // loop still tests it as a switch. The words skip the outer NUL test and need their
            // own here. An empty word adds just its blank, and a second /P adds to the same
            // header.
            for (; i < arguments.size() && !arguments[i].starts_with('/'); ++i) {
                has_nul = has_nul || arguments[i].find('\0') != std::string_view::npos;
                check_conversion(arguments[i]);
                header += tambrix::utf8_to_cp437(arguments[i]);
                header += ' ';
            }
        } else if (!is_switch(argument, 'G') && !is_switch(argument, 'B') && !is_switch(argument, 'D') &&
                   !is_switch(argument, 'T')) {
            ignored.push_back(argument);
        }
    }
    check(options.GeneralFlag == general && options.BulletFlag == bullet && options.DoorFlag == door &&
              options.TimeFlag == time,
          "switches differ from the arguments");
    check(options.ignored == ignored, "the ignored arguments are not those that match no switch");
    // Only the header's text depends on this. The flags and the ignored arguments are compared for
    // any input, NUL bytes or not.
    if (!has_nul) {
        // The cut comes after conversion and joining, so it counts converted bytes and may fall
        // inside a word.
        check(options.header_text() == std::string_view(header).substr(0, 79), "header differs from its words");
    }
}

}  // namespace

// The arguments are views into `data` and hold only for this call. "/P\nMy\nBoard" gives three of
// them. The rules are checked on the raw arguments, then on the options, then on what the options
// leave for the switches.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> arguments;
    std::size_t start = 0;
    // The `<=` gives a closing newline an empty last argument, and an empty input one empty
    // argument, so the list is never empty. Input after the 256th argument is not looked at.
    while (start <= input.size() && arguments.size() < 256) {
        // Without a further newline find() gives npos, which the minimum turns into the end of the
        // input; `start` then passes the end and the loop stops.
        const std::size_t end = std::min(input.find('\n', start), input.size());
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    check_switches(arguments);
    check_options(arguments);
    // The temporary invocation lives until the call returns, so its switches can be read
    // throughout.
    check_switches(tambrix::read_invocation(arguments).switches);
    return 0;
}
