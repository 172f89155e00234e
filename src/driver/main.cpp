#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "log/file_ops.h"
#include "screen/display.h"
#include "screen/terminal.h"
#include "screen/text_screen.h"

namespace {

// Read once from the user's locale; the program then goes back to the "C" locale, so that
// nothing else it does depends on where it runs.
bool locale_is_utf8() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    const bool utf8 = tambrix::codeset_is_utf8(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

int run_on_terminal(std::span<const std::string_view> arguments, tambrix::TextScreen& screen, tambrix::FileOps& files,
                    tambrix::Pause& pause) {
    std::ostringstream errors;
    int status = tambrix::exit_failure;
    try {
        tambrix::FdTerminal terminal(STDOUT_FILENO);
        tambrix::LiveMirror mirror(terminal, locale_is_utf8());
        const tambrix::RestoreTerminalOnSignals restore_on_signals;
        tambrix::RunEnv env{.screen = screen, .files = files, .display = mirror, .pause = pause, .errors = errors};
        status = tambrix::run(arguments, env);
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
    tambrix::FileOps files;
    tambrix::Pause pause;
    if (tambrix::wants_live_mirror(isatty(STDOUT_FILENO) == 1, std::getenv("TERM"))) {
        return run_on_terminal(arguments, screen, files, pause);
    }
    tambrix::PlainDump display(std::cout);
    tambrix::RunEnv env{.screen = screen, .files = files, .display = display, .pause = pause, .errors = std::cerr};
    return tambrix::run(arguments, env);
}
