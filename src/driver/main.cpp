#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "screen/display.h"
#include "screen/terminal.h"
#include "screen/text_screen.h"
#include "system/ending_signals.h"
#include "system/files.h"
#include "system/pause.h"
#include "system/terminal_output.h"

namespace {

int run_on_terminal(const tambrix::Invocation& invocation, tambrix::TextScreen& screen, tambrix::Files& files,
                    tambrix::Pause& pause) {
    std::ostringstream errors;
    int status = tambrix::exit_failure;
    try {
        const std::unique_ptr<tambrix::TerminalOutput> terminal = tambrix::standard_output_terminal();
        tambrix::LiveMirror mirror(*terminal, tambrix::user_locale_is_utf8());
        const tambrix::RestoreTerminalOnSignals restore_on_signals;
        tambrix::RunEnv env{
            .screen = screen, .files = files, .display = mirror, .pause = pause, .errors = errors, .out = &std::cout};
        status = tambrix::run(invocation, env);
    } catch (...) {
        // The mirror has given the terminal back by now; the failure goes on as it would have.
        std::cerr << errors.str() << std::flush;
        throw;
    }
    // Written at once, the error line would land in the middle of the drawn page; after the
    // run it comes below it, where the cursor now is.
    std::cerr << errors.str() << std::flush;
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    tambrix::TextScreen screen;
    const std::unique_ptr<tambrix::Files> files = tambrix::platform_files();
    tambrix::Pause pause;
    // The options come first: --help, --version, a usage error and -q need no terminal.
    const tambrix::Invocation invocation = tambrix::read_invocation(arguments);
    if (invocation.action == tambrix::Invocation::Action::run && !invocation.quiet &&
        tambrix::wants_live_mirror(tambrix::standard_output_is_terminal(), std::getenv("TERM"))) {
        return run_on_terminal(invocation, screen, *files, pause);
    }
    tambrix::PlainDump display(std::cout);
    tambrix::RunEnv env{
        .screen = screen, .files = *files, .display = display, .pause = pause, .errors = std::cerr, .out = &std::cout};
    return tambrix::run(invocation, env);
}
