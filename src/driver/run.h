#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "driver/options.h"
#include "log/line_ends.h"
#include "screen/display.h"
#include "screen/text_screen.h"
#include "system/database_files.h"
#include "system/files.h"
#include "system/pause.h"

namespace tambrix {

// How a run ended.
enum ExitStatus : int {
    exit_ok = 0,
    exit_failure = 1,    // the log, a bulletin file, the JSON file or standard output could not be used
    exit_bad_usage = 2,  // no report switch, nothing to do with -q, or an option the program does not know
};

// Everything a run touches outside its own memory.
struct RunEnv {
    TextScreen& screen;
    Files& files;
    Display& display;
    Pause& pause;
    std::ostream& errors;         // error lines, for cron mail and scripts
    std::string directory = ".";  // where the program runs: -C and every file name start here
    std::ostream* out = nullptr;  // standard output, for --help, --version and --json -
    std::istream* in = nullptr;   // standard input, for --log - with --history
    // What the history's database is read and written through; none: the platform's.
    DatabaseFiles* database_files = nullptr;
    // How long a run waits for another one that holds the history before it gives up.
    std::chrono::milliseconds history_wait = std::chrono::seconds(30);
    // The files behind standard output and error, where they are files: what no output may
    // replace, and what the JSON is written through when it is named.
    std::optional<FileIdentity> out_file = std::nullopt;
    std::optional<FileIdentity> err_file = std::nullopt;
    // Standard output or error was closed when the program began: an output through it
    // would reach no one, and fails.
    bool out_closed = false;
    bool err_closed = false;
    // Standard output is the terminal that the display draws the live screen on: what else
    // goes to that terminal waits until the live screen has ended.
    bool live_screen = false;
    // Set by the run once it has written data (the JSON) to `out`: a reader that went away
    // then lost it, which for the final screen alone is no failure.
    bool data_on_out = false;
    // How the reader finds line ends; every choice reads the same lines.
    LineSearch line_search = LineSearch::fastest;
};

// The whole program: the arguments after its name, and an exit status.
int run(std::span<const std::string_view> arguments, RunEnv& env);
// The same with its options read already, as main reads them to choose the display. With
// -q the display is never used.
int run(const Invocation& invocation, RunEnv& env);

}  // namespace tambrix
