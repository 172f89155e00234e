#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_ends.h"
#include "scan/window.h"

namespace tambrix {

// What the options of the command line ask for. They are read in one pass before anything
// is shown; the switches see only the arguments that are neither an option nor its operand.
struct Invocation {
    enum class Action {
        run,          // the run as the switches ask for it
        help,         // --help: the usage text on standard output, nothing else
        version,      // --version
        usage_error,  // `error` says what is wrong; nothing is shown or read
    };
    Action action = Action::run;  // what the run does, as above
    bool quiet = false;           // -q: nothing on standard output; the run is otherwise the same
    // -C: where the log is read and every file written, relative to where the program runs
    // (several compose, as in make -C); none: where it runs. As the messages name it.
    std::optional<std::string> directory;
    // The same as the steps that lead there, each to be taken from where the one before it
    // led (an absolute one from the root); an empty one, which leads nowhere, is the last.
    std::vector<std::string> directories;
    // --json: the file for the tallies, relative to `directory`; "-" is standard output.
    std::optional<std::string> json;
    // --html: the file for the web page of the tallies, as `json`.
    std::optional<std::string> html;
    // --output-dir (-o): where the bulletins and a relative --json file are written,
    // relative to `directory`; none: `directory` itself.
    std::optional<std::string> output_dir;
    // --ansi: each bulletin also as a colour twin, .ans for .bul; --sauce: each twin ends in
    // a SAUCE record (only with --ansi).
    bool ansi = false;
    bool sauce = false;
    // --history: the database of every call seen, relative to `directory`, which every run
    // adds to and reports from; none: the run reads its log alone, as it always has.
    std::optional<std::string> history;
    // --log, in the order given: the logs to read instead of callers.log, relative to
    // `directory`; "-" is standard input. Without `history`, at most one.
    std::vector<std::string> logs;
    // --since and --until: only the records dated inside are counted; neither: every line.
    DateWindow window;
    // --line-search, a testing option: the search for line ends that the run must use; none:
    // the fastest that runs here.
    std::optional<LineSearch> line_search;
    // The arguments for the switches, in order.
    std::vector<std::string_view> switches;
    // Lines for standard error, each without the program's name: header words that spell an
    // option, or the usage error.
    std::vector<std::string> warnings;
    std::string error;
};

// The arguments after the program's name; the views in the result point into them.
Invocation read_invocation(std::span<const std::string_view> arguments);

// A date of the command line: YYYY-MM-DD, or MM-DD-YY as the log writes it; none for text
// that is neither, or no calendar date from 1980 to 2079.
std::optional<WindowDate> read_window_date(std::string_view text);

// An argument as a message quotes it: each control shows as '?', so that nothing a user
// typed can move the cursor or ring the bell: the bytes below 0x20 and DEL, the C1 controls
// as raw bytes 0x80 to 0x9F outside a UTF-8 character, and U+0080 to U+009F in UTF-8. Every
// other byte stays as it is, UTF-8 or not.
std::string printable(std::string_view argument);

// The usage text of --help, and the lines of --version, the last of them the line search
// that `search` runs.
std::string help_text();
std::string version_text(LineSearch search);

}  // namespace tambrix
