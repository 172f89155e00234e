#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "screen/display.h"
#include "screen/terminal.h"
#include "screen/text_screen.h"
#include "system/ending_signals.h"
#include "system/error.h"
#include "system/files.h"
#include "system/output.h"
#include "system/own_console.h"
#include "system/pause.h"
#include "system/process.h"
#include "system/terminal_output.h"

namespace {

// Standard output and standard error, and where the terminal's own writes failed.
struct Streams {
    tambrix::SystemOutput out_buffer{tambrix::SystemOutput::Which::standard_output};
    tambrix::SystemOutput err_buffer{tambrix::SystemOutput::Which::standard_error};
    std::ostream out{&out_buffer};
    std::ostream err{&err_buffer};
    std::optional<tambrix::SystemError> terminal_failure;
    bool data_on_out = false;  // the run wrote the JSON to standard output
};

int run_on_terminal(const tambrix::Invocation& invocation, tambrix::TextScreen& screen, tambrix::Files& files,
                    tambrix::Pause& pause, Streams& streams, bool err_closed) {
    std::ostringstream errors;
    int status = tambrix::exit_failure;
    try {
        const std::unique_ptr<tambrix::TerminalOutput> terminal = tambrix::standard_output_terminal();
        {
            tambrix::LiveMirror mirror(*terminal, tambrix::user_locale_is_utf8());
            const tambrix::RestoreTerminalOnSignals restore_on_signals;
            const tambrix::WakeOnContinue redraw_on_continue([&mirror] { mirror.redraw(); });
            tambrix::RunEnv env{.screen = screen,
                                .files = files,
                                .display = mirror,
                                .pause = pause,
                                .errors = errors,
                                .out = &streams.out,
                                .in = &std::cin,
                                .out_file = files.identity_of_standard(1),
                                .err_file = files.identity_of_standard(2),
                                .err_closed = err_closed,
                                .live_screen = true};
            status = tambrix::run(invocation, env);
            streams.data_on_out = env.data_on_out;
        }
        streams.terminal_failure = terminal->failure();
    } catch (...) {
        // The mirror has given the terminal back by now; the failure goes on as it would have.
        streams.err << errors.str() << std::flush;
        throw;
    }
    // Written at once, the error line would land in the middle of the drawn page; after the
    // run it comes below it, where the cursor now is.
    streams.err << errors.str() << std::flush;
    return status;
}

// Output that was lost is a failure of the run, said once every bulletin is written; a run
// that failed already keeps its own status.
int end_of_run(int status, Streams& streams) {
    streams.out << std::flush;
    std::optional<tambrix::SystemError> lost = streams.out_buffer.failure();
    if (!lost) {
        lost = streams.terminal_failure;
    }
    // The final screen may go unread (head, a pager quit early); the JSON is data, and a
    // reader that went away before it was written lost it.
    if (!lost && streams.data_on_out) {
        lost = streams.out_buffer.reader_gone();
    }
    if (lost) {
        const std::string reason = tambrix::reason_of(*lost);
        streams.err << "tambrix: write error on standard output: " << (reason.empty() ? "nothing was written" : reason)
                    << '\n';
    }
    streams.err << std::flush;
    const bool failed = lost.has_value() || streams.err_buffer.failure().has_value();
    return failed && status == tambrix::exit_ok ? tambrix::exit_failure : status;
}

}  // namespace

int main(int argc, char* argv[]) {
    const tambrix::MissingStandard missing = tambrix::open_missing_standard_descriptors();
    const tambrix::IgnoreFileSizeLimitSignal file_size_limit_fails_writes;
    tambrix::standard_streams_as_bytes();
    const std::vector<std::string> words = tambrix::program_arguments(argc, argv);
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    tambrix::TextScreen screen;
    const std::unique_ptr<tambrix::Files> files = tambrix::platform_files();
    tambrix::Pause pause;
    Streams streams;
    // The options come first: --help, --version, a usage error and -q need no terminal.
    const tambrix::Invocation invocation = tambrix::read_invocation(arguments);
    if (invocation.action == tambrix::Invocation::Action::run && !invocation.quiet &&
        tambrix::wants_live_mirror(tambrix::standard_output_is_terminal(), tambrix::terminal_type())) {
        const int status =
            end_of_run(run_on_terminal(invocation, screen, *files, pause, streams, missing.error), streams);
        tambrix::wait_for_key_if_console_is_own();
        return status;
    }
    tambrix::PlainDump display(streams.out);
    tambrix::RunEnv env{.screen = screen,
                        .files = *files,
                        .display = display,
                        .pause = pause,
                        .errors = streams.err,
                        .out = &streams.out,
                        .in = &std::cin,
                        .out_file = files->identity_of_standard(1),
                        .err_file = files->identity_of_standard(2),
                        .out_closed = missing.output,
                        .err_closed = missing.error};
    const int status = tambrix::run(invocation, env);
    streams.data_on_out = env.data_on_out;
    const int ended = end_of_run(status, streams);
    tambrix::wait_for_key_if_console_is_own();
    return ended;
}
