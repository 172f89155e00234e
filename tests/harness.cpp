/*
 * Gives the tests scratch directories, runs of the program inside the test process, and sample
 * logs to feed it. The run_in overloads narrow down to the last one, which builds the run's
 * environment from a recording display and string streams, calls run() and gathers the results
 * into a RunOutcome. One environment variable can force the line search; in-process runs and the
 * command lines built for the binary both take it from forced_line_search(), so they agree. The
 * sample records get their connection lines from connection_line(), which keeps the columns in one
 * place.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tambrix::test {

// Nothing here may throw, since an exception leaving a destructor ends the process, so each call
// reports into an error code that is then dropped.
TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Tests may leave a directory without write permission, or (on Windows, where that
    // stops its removal) a read-only file; give it back before removal.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The body runs before increment() descends, so a locked subdirectory has its permissions back
    // by the time it is opened. A successful increment also clears the code, so one failed
    // permission change does not end the walk.
    for (fs::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        // fs::permissions follows symbolic links, so without this check a link would change its
        // target, perhaps outside the scratch directory.
        if (!entry->is_symlink(ignored)) {
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
    // Binary mode keeps CR LF and lone LF exactly as the test gave them on Windows too.
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream bytes;
    // A missing file and an empty one both come back as an empty string; exists() tells them
    // apart.
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempDir::exists(std::string_view name) const {
    std::error_code ignored;
    // The link itself is examined, so a dangling one still counts as existing. So does a name
    // whose status cannot be determined: its type is then something other than not_found.
    return std::filesystem::symlink_status(file(name), ignored).type() != std::filesystem::file_type::not_found;
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RecordingDisplay::screen_text(const TextScreen& screen) {
    std::string text;
    for (int y = 1; y <= screen_rows; ++y) {
        text += screen.row(y);
        text += '\n';
    }
    return text;
}

RunOutcome run_in(const TempDir& dir, const std::vector<std::string>& arguments) {
    const std::unique_ptr<Files> files = platform_files();
    return run_in(dir, arguments, *files);
}

RunOutcome run_in(const TempDir& dir, const std::vector<std::string>& arguments, Files& files) {
    return run_in(dir.path(), arguments, files);
}

RunOutcome run_in(const std::string& directory, const std::vector<std::string>& arguments, Files& files) {
    RunOutcome outcome;
    NoPause pause;
    RecordingDisplay display;
    std::ostringstream errors;
    std::ostringstream out;
    RunEnv env{.screen = outcome.screen,
               .files = files,
               .display = display,
               .pause = pause,
               .errors = errors,
               .directory = directory,
               .out = &out,
               .line_search = forced_line_search().value_or(LineSearch::fastest)};
    // The views point into the caller's strings, which therefore have to stay unchanged until
    // run() returns.
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    outcome.status = run(views, env);
    outcome.errors = errors.str();
    outcome.out = out.str();
    outcome.shown = std::move(display.shown);
    outcome.pauses = pause.pauses;
    return outcome;
}

std::string row_of(const TextScreen& screen, int y) {
    return std::string(screen.row(y));
}

std::string cells(const TextScreen& screen, int x, int y, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>(screen.at(x + i, y));
    }
    return text;
}

std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::optional<LineSearch> forced_line_search() {
    const char* const name = std::getenv("TAMBRIX_TEST_LINE_SEARCH");  // NOLINT(concurrency-mt-unsafe): read-only
    if (name == nullptr || *name == '\0') {
        return std::nullopt;
    }
    // LineSearch::fastest is not in this list, so naming it in the variable ends in the abort
    // below; leaving the variable unset or empty is how to ask for it.
    for (const LineSearch search : {LineSearch::portable, LineSearch::wide}) {
        if (std::string_view(name) == line_search_name(search)) {
            return search;
        }
    }
    // A misspelt name must not pass for a run of the other search.
    std::fprintf(stderr, "TAMBRIX_TEST_LINE_SEARCH=%s is neither portable nor wide\n", name);
    std::abort();
}

LineSearch tested_line_search() {
    // The fallback has to match the one in run_in(), or tests would expect a different search from
    // the one the run was given.
    return line_search_run(forced_line_search().value_or(LineSearch::fastest));
}

std::vector<std::string> binary_command() {
    std::vector<std::string> command{TAMBRIX_BINARY};
    if (const std::optional<LineSearch> search = forced_line_search()) {
        command.push_back(std::string("--line-search=") + line_search_name(*search));
    }
    return command;
}

std::vector<std::string> command_line(std::vector<std::string> before, const std::vector<std::string>& arguments) {
    const std::vector<std::string> binary = binary_command();
    before.insert(before.end(), binary.begin(), binary.end());
    before.insert(before.end(), arguments.begin(), arguments.end());
    return before;
}

std::vector<std::string> in_shell(const std::string& script) {
    // sh takes the first word after the script as $0 and the rest as $@, so the order
    // command_line() keeps puts the binary in $0 and a forced --line-search option in $@.
    return command_line({"sh", "-c", script}, {});
}

const char* name_of(LineSearch search) {
    return line_search_name(search);
}

std::string bare_record(int number, std::string_view date, std::string_view header) {
    return std::string(header) + " " + std::to_string(number) + "\r\n" + connection_line(10, 1, 2400, date) + "\r\n";
}

// Number 12 meets every condition: hour 12, node 1, 2400 baud, ANSI graphics, bulletin 1 and door
// M. Numbers must not be negative, as the remainders would then give bad hours, nodes and door
// letters.
std::string busy_record(int number, std::string_view date) {
    std::vector<std::string> lines = {
        "CALLER # " + std::to_string(number) + "  SOME CALLER from SPRINGFIELD, IL",
        connection_line(number % 24, 1 + number % 6, number % 2 == 0 ? 2400 : 9600, date)};
    if (number % 2 == 0) {
        lines.emplace_back("        ANSI graphics");
    }
    if (number % 3 == 0) {
        lines.push_back("        Bulletin no. " + std::to_string(1 + number % 12) + " read");
    }
    if (number % 4 == 0) {
        lines.push_back(std::string("        Executed door ") + static_cast<char>('A' + number % 26) + " (A Door)");
    }
    return dos_lines(lines);
}

std::string example_log() {
    std::ifstream in(TAMBRIX_SOURCE_DIR "/examples/callers.log", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string small_log() {
    return dos_lines({
        "CALLER # 1  ALICE",
        connection_line(14, 1, 2400, "03-15-93"),
        "        ANSI graphics",
        "        Bulletin no. 02 read",
        "        Executed door C (Word Duel)",
        "CALLER # 2  BOB",
        connection_line(21, 2, 9600, "03-16-93"),
        "        Logged off at 21:40",
    });
}

std::string connection_line(int hour, int node, int rate, std::string_view date) {
    char line[128];
    // Hour 14, node 1 and rate 2400 give "  14:30  03-15-93  Node number 1  @ 2400 baud". Later
    // fields keep their columns only with a two-digit hour, an eight-character date and a
    // one-digit node. The date is copied to a string because a view need not end in a null, which
    // %s may look for.
    std::snprintf(line, sizeof line, "  %02d:30  %.8s  Node number %d  @ %d baud", hour, std::string(date).c_str(),
                  node, rate);
    return line;
}

std::string every_figure_log() {
    return dos_lines({
        "CALLER # 1  ALICE",
        connection_line(0, 1, 19200, "03-01-93"),
        "        ANSI graphics",
        "        Bulletin no. 02 read",
        "        Bulletin no. 23 read",
        "        Executed door A (Word Duel)",
        "        Executed door G (Gold Rush)",
        "CALLER # 2  BOB",
        connection_line(23, 7, 38400, "03-02-93"),
        "        Bulletin no. 02 read",
        "        Executed door Z (Zork)",
        "        Executed door Q (Quest)",
        "CALLER # 3  CAROL",
        connection_line(14, 0, 300, "04-11-93"),
        "        Logged off at 14:40",
    });
}

std::vector<std::string> read_all_lines(CallersLog& log) {
    std::vector<std::string> lines;
    // Starts from the top whatever was read before, and leaves the log read through.
    log.rewind();
    Line line;
    while (log.read_line(line)) {
        // Built from the length, so a null byte inside a line is kept, and copied because the same
        // Line is filled again by the next read.
        lines.emplace_back(line.buffer, static_cast<std::size_t>(line.length));
    }
    return lines;
}

}  // namespace tambrix::test
