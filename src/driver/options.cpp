/*
 * Turns the words of the command line into one Invocation, and holds the texts that --help and
 * --version print. read_invocation goes through the arguments once, left to right: match looks
 * each one up in the table of spellings, an option sets its field, and the rest is collected for
 * the switches. Checks that need more than one option, such as the order of the two dates, come
 * after that pass, and the action is chosen last. Errors are collected as text, not thrown, and
 * the first one found is the one kept. User text passes through printable before it enters a
 * message.
 */
#include "driver/options.h"

#include <array>
#include <string>
#include <utility>

#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/help.h"
#include "screen/cp437.h"
#include "system/paths.h"

namespace tambrix {

namespace {

// One value for each option, however many spellings it has. The value none is what match returns
// for an argument that is no option, so it never stands in the table.
enum class Option {
    none,
    help,
    version,
    quiet,
    directory,
    json,
    html,
    output_dir,
    since,
    until,
    ansi,
    sauce,
    line_search,
    history,
    log
};

// One row of the table below. The table's size is written out, so a new row needs the count raised
// with it.
struct Spelling {
    std::string_view text;
    Option option;
};

// Each option is a whole argument, in letter case as written here; a long option that takes
// an operand may also carry it after '=', a short one right after its letter (-Cboard).
constexpr std::array<Spelling, 19> spellings{{
    {"-h", Option::help},
    {"--help", Option::help},
    {"-V", Option::version},
    {"--version", Option::version},
    {"-q", Option::quiet},
    {"--quiet", Option::quiet},
    {"-C", Option::directory},
    {"--directory", Option::directory},
    {"--json", Option::json},
    {"--html", Option::html},
    {"-o", Option::output_dir},
    {"--output-dir", Option::output_dir},
    {"--since", Option::since},
    {"--until", Option::until},
    {"--ansi", Option::ansi},
    {"--sauce", Option::sauce},
    {"--line-search", Option::line_search},
    {"--history", Option::history},
    {"--log", Option::log},
}};

// Lists the options without an operand, so a new enumerator takes one unless it is added here.
// With an operand, an option also gets the attached forms in match and may use up the next
// argument in read_invocation.
bool takes_operand(Option option) {
    return option != Option::none && option != Option::help && option != Option::version && option != Option::quiet &&
           option != Option::ansi && option != Option::sauce;
}

// An operand that is present but empty, as from "--json=", differs from none: only with none does
// read_invocation turn to the next argument.
struct Match {
    Option option = Option::none;
    std::string_view spelling;                // the option as it was written, without "=..."
    std::optional<std::string_view> operand;  // given after '='
};

// Tries the rows in order, the whole argument first and then the attached operand. "-Cboard" gives
// directory with "board", and "--json=t.js" gives json with "t.js". An argument that fits no row,
// such as "-qh" or "--jsonx", comes back as none; short options cannot be bundled.
Match match(std::string_view argument) {
    for (const Spelling& s : spellings) {
        if (argument == s.text) {
            return {s.option, argument, std::nullopt};
        }
        // The size test also makes sure that there is a character after the spelling, which the
        // test for '=' below reads.
        if (!takes_operand(s.option) || argument.size() <= s.text.size() || !argument.starts_with(s.text)) {
            continue;
        }
        // A short option takes all that follows its letter, an equals sign too: "-C=board" has the
        // operand "=board".
        if (!s.text.starts_with("--")) {
            return {s.option, s.text, argument.substr(s.text.size())};
        }
        if (argument[s.text.size()] == '=') {
            return {s.option, s.text, argument.substr(s.text.size() + 1)};
        }
    }
    return {};
}

// The number in text[from, from + count), all digits; -1 where any is not.
int digits_at(std::string_view text, std::size_t from, std::size_t count) {
    // The caller must have checked the length of the text, as nothing here tests the end of it.
    // Callers ask for at most four digits, so the value stays at 9999 or below and cannot
    // overflow.
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = 10 * value + (text[i] - '0');
    }
    return value;
}

bool is_header_switch(std::string_view argument) {
    return argument.size() == 2 && argument[0] == '/' && (argument[1] == 'P' || argument[1] == 'p');
}

std::string quoted(std::string_view argument) {
    return "'" + printable(argument) + "'";
}

// --line-search: a search this build and processor can run, or none.
std::optional<LineSearch> line_search_named(std::string_view name) {
    // line_search_run tells which search would really run for the one asked for. A name counts
    // only when the answer is that same search, so one that would be swapped for another is
    // refused, not silently replaced.
    for (const LineSearch search : {LineSearch::portable, LineSearch::wide}) {
        if (name == line_search_name(search) && line_search_run(search) == search) {
            return search;
        }
    }
    return std::nullopt;
}

}  // namespace

// The length and the places of the dashes choose the form before a digit is read, so digits_at
// stays inside the text. "1995-03-07" is read as year 1995, month 3, day 7; "03-07-95" gives the
// same date through full_year. "3-7-95" has the wrong length and gives none.
std::optional<WindowDate> read_window_date(std::string_view text) {
    WindowDate date;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        date = {digits_at(text, 0, 4), digits_at(text, 5, 2), digits_at(text, 8, 2)};
    } else if (text.size() == 8 && text[2] == '-' && text[5] == '-') {
        const int year = digits_at(text, 6, 2);
        // A year that is not two digits stays -1 and does not go through full_year, so the range
        // check below refuses it.
        date = {year < 0 ? -1 : full_year(year), digits_at(text, 0, 2), digits_at(text, 3, 2)};
    } else {
        return std::nullopt;
    }
    if (date.year < 1980 || date.year > 2079 || !is_calendar_date(date)) {
        return std::nullopt;
    }
    return date;
}

// Works through the argument one character at a time, and each turn removes at least one byte, so
// the loop ends on malformed UTF-8 too. A control of two bytes, such as U+0085, becomes a single
// '?', so the result can be shorter than the argument but never longer.
std::string printable(std::string_view argument) {
    std::string text;
    text.reserve(argument.size());
    while (!argument.empty()) {
        std::size_t length = 0;
        const std::optional<char32_t> code_point = decode_utf8(argument, length);
        if (code_point && length > 1) {
            // U+0080 to U+009F: what a UTF-8 terminal takes for the C1 controls.
            if (*code_point <= 0x9F) {
                text += '?';
            } else {
                text += argument.substr(0, length);
            }
            argument.remove_prefix(length);
            continue;
        }
        // Plain char may be signed, which would make bytes from 0x80 up negative and put them all
        // below 0x20. ASCII comes here too, as its decoded length is 1.
        const auto byte = static_cast<unsigned char>(argument[0]);
        // 0x80 to 0x9F outside a UTF-8 character: what a terminal of 8-bit controls acts on.
        text += byte < 0x20 || (byte >= 0x7F && byte <= 0x9F) ? '?' : argument[0];
        argument.remove_prefix(1);
    }
    return text;
}

// The views in `switches` point into the caller's text, which must outlive the result. An error
// does not stop the pass: the arguments after it are still read, so a --help further on is found.
// When an option with a single value is given twice, the later one replaces the earlier; --log and
// -C add up instead.
Invocation read_invocation(std::span<const std::string_view> arguments) {
    Invocation invocation;
    bool help = false;
    bool version = false;
    bool in_header = false;
    bool options_ended = false;
    // The text of each bound as given, for the message when they are the wrong way round.
    std::string_view since_text;
    std::string_view until_text;
    // Keeps the first error only, so the message names the leftmost mistake, and the checks after
    // the loop cannot cover it.
    const auto set_error = [&invocation](std::string text) {
        if (invocation.error.empty()) {
            invocation.error = std::move(text);
        }
    };
    // Serves both bounds. A bad date leaves the bound empty, which keeps the comparison after the
    // loop from using it; the error stays even if a good date for the same option follows.
    const auto read_bound = [&](std::string_view spelling, std::string_view operand, std::optional<WindowDate>& bound,
                                std::string_view& text) {
        bound = read_window_date(operand);
        text = operand;
        if (!bound) {
            set_error("option " + quoted(spelling) + ": " + quoted(operand) +
                      " is no date from 1980 to 2079 as YYYY-MM-DD or MM-DD-YY; try 'tambrix --help'");
        }
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // After "--" every argument is the switches' own, as they would have seen it.
        if (options_ended) {
            invocation.switches.push_back(argument);
            continue;
        }
        // Header words run up to the next argument that starts with '/', as the switches read
        // them; whatever they look like, they are words of the header.
        if (in_header && !argument.starts_with('/')) {
            // match is asked only for the warning; the word has no effect as an option. In "/P
            // Night -q" the run is not quiet, and "-q" becomes part of the header. A "--" here is
            // a header word as well and does not end the options.
            if (match(argument).option != Option::none) {
                invocation.warnings.push_back(quoted(argument) + " is taken as a header word; put options before /P");
            }
            invocation.switches.push_back(argument);
            continue;
        }
        // Reached outside a header, or at an argument with '/', which ends one. A second /P sets
        // the flag again below.
        in_header = false;
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const Match found = match(argument);
        if (found.option == Option::none) {
            // Only an unknown long option is an error. Something like "-x" goes on to the
            // switches, as does any other word that is not an option.
            if (argument.size() >= 3 && argument.starts_with("--")) {
                set_error("unknown option " + quoted(argument) + "; try 'tambrix --help'");
                continue;
            }
            // The switch itself is passed on too, as the header words after it mean nothing to the
            // switches without it.
            in_header = is_header_switch(argument);
            invocation.switches.push_back(argument);
            continue;
        }
        std::string_view operand;
        if (takes_operand(found.option)) {
            if (found.operand) {
                operand = *found.operand;
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument whatever it looks like, and the step of i keeps the loop
                // from reading it again: "--json -q" names a file "-q" and does not make the run
                // quiet.
                operand = arguments[++i];
            } else {
                set_error("option " + quoted(found.spelling) + " needs an argument; try 'tambrix --help'");
                continue;
            }
        }
        switch (found.option) {
            case Option::help:
                help = true;
                break;
            case Option::version:
                version = true;
                break;
            case Option::quiet:
                invocation.quiet = true;
                break;
            case Option::directory:
                // Each one from where the one before it led, as a chdir would; an empty name
                // leads nowhere, and nothing leads on from there.
                if (!invocation.directory || operand.empty()) {
                    invocation.directory = std::string(operand);
                } else if (!invocation.directory->empty()) {
                    invocation.directory = in_directory(*invocation.directory, operand);
                }
                // Follows the same rule for the list of steps. "-C a -C b" gives the steps "a",
                // "b"; with an empty name between them the list ends as "a", "" and the later "b"
                // is dropped, while `directory` stays empty.
                if (invocation.directories.empty() || !invocation.directories.back().empty()) {
                    invocation.directories.emplace_back(operand);
                }
                break;
            case Option::json:
                invocation.json = std::string(operand);
                break;
            case Option::html:
                invocation.html = std::string(operand);
                break;
            case Option::output_dir:
                invocation.output_dir = std::string(operand);
                break;
            case Option::since:
                read_bound(found.spelling, operand, invocation.window.since, since_text);
                break;
            case Option::until:
                read_bound(found.spelling, operand, invocation.window.until, until_text);
                break;
            case Option::ansi:
                invocation.ansi = true;
                break;
            case Option::sauce:
                invocation.sauce = true;
                break;
            case Option::line_search:
                invocation.line_search = line_search_named(operand);
                if (!invocation.line_search) {
                    // Asked again so that the message offers only names that line_search_named
                    // would accept on this machine.
                    const bool wide = line_search_run(LineSearch::wide) == LineSearch::wide;
                    set_error("option " + quoted(found.spelling) + ": " + quoted(operand) +
                              " is no line search that runs here; " +
                              (wide ? "there are 'portable' and 'wide'" : "there is 'portable' alone") +
                              "; try 'tambrix --help'");
                }
                break;
            case Option::history:
                invocation.history = std::string(operand);
                break;
            case Option::log:
                invocation.logs.emplace_back(operand);
                break;
            case Option::none:
                break;
        }
    }
    // Runs after the loop because the two options may come in either order. Equal dates pass and
    // leave a window of one day.
    if (invocation.window.since && invocation.window.until &&
        day_key(*invocation.window.since) > day_key(*invocation.window.until)) {
        set_error("option '--since' " + quoted(since_text) + " is after '--until' " + quoted(until_text) +
                  "; try 'tambrix --help'");
    }
    // The record describes a colour bulletin; alone it would ask for nothing.
    if (invocation.sauce && !invocation.ansi) {
        set_error("option '--sauce' needs '--ansi'; try 'tambrix --help'");
    }
    // A plain run's passes seek in its log: only the history reads a log as a stream.
    if (!invocation.history && invocation.logs.size() > 1) {
        set_error("more than one '--log' needs '--history'; try 'tambrix --help'");
    } else if (!invocation.history && invocation.logs.size() == 1 && invocation.logs[0] == "-") {
        set_error("'--log -' needs '--history'; try 'tambrix --help'");
    }
    // An option that was not given never equals "-". This must come before the action is chosen,
    // as that choice reads `quiet`.
    if (invocation.json == "-" || invocation.html == "-") {
        // The tallies are standard output's one content.
        invocation.quiet = true;
    }
    if (invocation.json == "-" && invocation.html == "-" && invocation.error.empty()) {
        invocation.error = "'--json -' and '--html -' cannot both have standard output; try 'tambrix --help'";
    }
    // The order of these tests is the order of precedence. --help wins even over a bad option, an
    // error wins over --version, and the switches are parsed only when none of the three applies.
    // If no branch is taken, the action keeps its initial value, run.
    if (help) {
        invocation.action = Invocation::Action::help;
    } else if (!invocation.error.empty()) {
        invocation.action = Invocation::Action::usage_error;
    } else if (version) {
        invocation.action = Invocation::Action::version;
    } else if (const Options switches = parse_command_line(invocation.switches);
               invocation.quiet && !invocation.json && !invocation.html && !switches.any_report()) {
        // Without -q such a line shows the usage screen; with it nobody would see anything,
        // and a crontab line that lost its switches would go on doing nothing every night.
        // The words taken for no switch are named, as a run without -q names them.
        invocation.action = Invocation::Action::usage_error;
        // The error is known to be empty here, so it is set directly. With "foo" and "bar"
        // ignored, the message ends in "(ignored: 'foo', 'bar'); try 'tambrix --help'"; the
        // closing bracket comes from the last line, only if the loop opened one.
        invocation.error = "nothing to do: -q without a report switch (/G, /T, /B, /D), --json or --html";
        for (std::size_t i = 0; i < switches.ignored.size(); ++i) {
            invocation.error += (i == 0 ? " (ignored: '" : ", '") + printable(switches.ignored[i]) + "'";
        }
        invocation.error += switches.ignored.empty() ? "; try 'tambrix --help'" : "); try 'tambrix --help'";
    }
    return invocation;
}

// The texts from scheduling_help are set between fixed parts, so quiet_use has to go on from the
// middle of the line on -q. The first literal is wrapped in std::string because two literals
// cannot be joined with '+'. Sizes, defaults and exit statuses are written out here by hand and
// must be changed along with the code they describe.
std::string help_text() {
    const SchedulingHelp scheduling = scheduling_help();
    return std::string(
               "Usage: tambrix [OPTION]... [/G] [/T] [/B] [/D] [/P WORD...]\n"
               "Read a bulletin board's callers.log and write statistics bulletins from it.\n"
               "\n"
               "Switches, whole arguments in any letter case; the reports are always made in\n"
               "the order time, general, bulletin, door:\n"
               "  /G          general.bul: ANSI and MONO callers, calls per node, the period\n"
               "  /T          time.bul: calls per hour of the day and per connection rate\n"
               "  /B          bullet.bul: reads per bulletin\n"
               "  /D          door.bul: runs per door\n"
               "  /P WORD...  a header line on every page: the words up to the next argument\n"
               "              that starts with '/' (at most 79 bytes)\n"
               "At least one of /G, /T, /B and /D is needed, unless --json or --html is\n"
               "given. Other arguments are ignored, with a warning on standard error.\n"
               "\n"
               "Options, given before /P; '--' ends them:\n"
               "  -C DIR, -CDIR            run in DIR: read callers.log there and write\n"
               "  --directory=DIR          every file there; a second -C goes on from DIR\n"
               "  -q, --quiet              write nothing to standard output ") +
           std::string(scheduling.quiet_use) +
           "\n"
           "  --json=FILE              write every tally of the log to FILE as one JSON\n"
           "                           object; '-' is standard output and implies -q\n"
           "  --html=FILE              write every tally and the bulletins of the run to\n"
           "                           FILE as one web page that fetches nothing; '-' as\n"
           "                           for --json (not both on standard output)\n"
           "  --since=DATE             count only the records dated DATE or later\n"
           "  --until=DATE             count only the records dated DATE or earlier;\n"
           "                           DATE is YYYY-MM-DD or MM-DD-YY, 1980 to 2079 (a\n"
           "                           two-digit year 80-99 is 19YY, 00-79 is 20YY)\n"
           "  --history=FILE           add the calls of the log that FILE, an SQLite\n"
           "                           database, does not hold yet, each call once\n"
           "                           however the log is rotated, and report from it\n"
           "  --log=FILE               read FILE instead of callers.log; with --history\n"
           "                           once for each log, in the order they are read\n"
           "                           ('-' is standard input, a gzip log is read so)\n"
           "  -o DIR, --output-dir=DIR write the bulletins, and a relative --json or\n"
           "                           --html FILE, in DIR: a folder that exists,\n"
           "                           taken from that of -C\n"
           "  --ansi                   write beside each bulletin its colour twin in\n"
           "                           ANSI, named .ans for .bul (general.ans, ...)\n"
           "  --sauce                  end each .ans with Ctrl-Z and a SAUCE record\n"
           "  -h, --help               show this text and exit\n"
           "  -V, --version            show the version and exit\n"
           "\n"
           "Files: callers.log is read; general.bul (1,440 bytes), time.bul, bullet.bul\n"
           "and door.bul (1,600 bytes each) are written, 78 columns of code page 437 text\n"
           "with CR LF, each replaced whole or not at all, as are the JSON file and the\n"
           "page, written after the last bulletin in that order. No output may be the\n"
           "log (exit 1) or another output (exit 2); a replaced file keeps its mode,\n"
           "owner and group. A terminal, a pipe, a device or the file of standard\n"
           "output or error gets the JSON or the page appended, nothing replaced.\n"
           "With --ansi each bulletin's .ans twin is written right after it, under the\n"
           "same rules.\n"
           "\n"
           "Exit status: 0 done, or the usage screen shown (options alone, without -q);\n"
           "1 the log, a bulletin, the JSON file, the page or standard output failed;\n"
           "2 no report switch, nothing to do (-q and no report switch, --json or\n"
           "--html), two outputs that are one file, or a bad option.\n"
           "\n" +
           std::string(scheduling.example) + std::string(scheduling.month_example) + "\n" +
           std::string(scheduling.manual);
}

// Names the search that line_search_run gives for `search`, which need not be the one asked for.
std::string version_text(LineSearch search) {
    return std::string("tambrix ") + program_version + "\n" + program_title +
           "\nline search: " + line_search_name(line_search_run(search)) + "\n";
}

}  // namespace tambrix
