// A whole run over any log bytes and command line, in a file system in memory that may hold
// anything under a bulletin's name and may fail at any call.
//
// Input: 12 bytes of choices, then the header words when there are any, then callers.log.
//   byte 0  bits 0-3: /T /G /B /D asked for; bit 4: a /P with header words; bit 5: old
//           bulletins stand in the directory; bit 6: the wide line search, else the portable one;
//           bit 7: temporary files of a run that was killed, and of one still at work, stand
//           beside time.bul
//   byte 1  bits 0-1: no failure, one failing call, failing from that call on, none; bits 2-4:
//           its error (EIO EINTR ENOSPC EFBIG EACCES EPERM EEXIST EROFS); bits 5-7: the
//           operation it is aimed at (any, open, write, rename, pread, fsync, close, unlink)
//   byte 2  which call of it fails, from 1
//   byte 3  the most a read may deliver (0: no limit)
//   byte 4  bits 0-3: the most a write may take (0: no limit, else n * n * 7 bytes); bits 4-7:
//           0 a disk with room, else a second run on one with (n - 1) * 400 bytes free
//   bytes 5-6, little-endian: 3 bits a bulletin, in the order /T /G /B /D, for what stands at
//           its name (see `Planted`); bits 12-13 the board directory (0755, read-only 0555,
//           sticky world-writable 01777 with the links planted by another user, the same
//           with the links the program's user's own)
//   byte 7  the command line's order: bits 0-4 the order of the switches (mod 24), bit 5
//           lower-case switches, bit 6 a switch given twice and arguments that are no switch,
//           bit 7 the /P words before the switches rather than among them
//   byte 8  bits 0-2 how many switches stand before /P; bits 3-7 the read (from 1) before
//           which the log changes, 0: never
//   byte 9  how it changes: bit 0 grows (else shrinks); bits 1-7 by how much
//   byte 10 options before everything else: bit 0 -q, bit 1 -C /bbs, bit 2 --directory=.,
//           bit 3 --json tallies.json, bit 4 --json -, bit 5 --help, bit 6 --version, bit 7 an
//           option the program does not know
//   byte 11 names that collide: bits 0-2 a last --json of (none) callers.log, ./callers.log,
//           /bbs/callers.log, log.json (a link to the log), sub/../callers.log, general.bul,
//           t.json (a link to time.bul); bit 3 time.bul a link to the log, whatever bytes 5-6
//           say; bit 4 -C /bbs given as the steps "-C /" and "-Cbbs"
//   with a header: one byte n and n bytes of words, split at blanks.
//
// Whatever stands under a bulletin's name, a clean run writes the bulletins asked for in the
// fixed section order, or ends at the first one it cannot make with the error that says so,
// nothing after it touched; a link stays a link and the file it leads to is replaced. Every
// bulletin written is 80 bytes a row, CR LF in columns 79 and 80. Another user's link in a
// sticky world-writable directory is never followed. No output is ever the callers log,
// under any name or link: the log keeps its bytes, and the output that would be it is
// refused at its turn; the JSON named as a bulletin being written is a usage error. A temporary file whose process is
// gone is removed by a run that writes that bulletin; one whose process lives stays. A run with an injected failure
// ends with an error line that fits it, or succeeds; each bulletin is then the old one or the complete new one,
// sections in order; and nothing is ever left behind: no temporary file, no open descriptor, no open that would wait
// forever.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/options.h"
#include "driver/run.h"
#include "memory_files.h"
#include "no_pause.h"
#include "screen/capture.h"
#include "screen/display.h"
#include "screen/text_screen.h"

namespace {

using tambrix::test::MemoryFiles;

struct Section {
    int bit;
    char letter;
    const char* name;
    int top;
    int bottom;
};

// In the order the run makes them.
constexpr std::array<Section, 4> sections = {{
    {0, 'T', "time.bul", 3, 22},
    {1, 'G', "general.bul", 3, 20},
    {2, 'B', "bullet.bul", 3, 22},
    {3, 'D', "door.bul", 3, 22},
}};

constexpr const char* directory = "/bbs";
// Where the links lead.
constexpr const char* elsewhere = "/bbs/sub";

// Of runs before this one: one killed, one still at work (process ids above what Linux
// gives, so that no real process has them).
constexpr pid_t live_pid = 4194305;
constexpr const char* dead_temporary = ".time.bul.tmp4194306-0";
constexpr const char* live_temporary = ".time.bul.tmp4194305-7";
// Of a run at work in another pid namespace: its process id means nothing here, its lock does.
constexpr const char* held_temporary = ".time.bul.tmp4194307-2";

// The --json names of byte 11; the section whose bulletin the name is, or -1.
struct JsonName {
    const char* name;
    bool is_log;
    int section;
};
constexpr std::array<JsonName, 8> json_names = {{
    {nullptr, false, -1},
    {"callers.log", true, -1},
    {"./callers.log", true, -1},
    {"/bbs/callers.log", true, -1},
    {"log.json", true, -1},
    {"sub/../callers.log", true, -1},
    {"general.bul", false, 1},
    {"t.json", false, 0},
}};

constexpr std::array<std::string_view, 6> failure_lines = {
    "Error - Can't open CALLERS.LOG",  "Error - Can't read CALLERS.LOG",           "Error - Can't open output file",
    "Error - Can't write output file", "Error - CALLERS.LOG ends inside a record", "Error - Can't use the history",
};
constexpr std::string_view cannot_open_output = failure_lines[2];
constexpr std::string_view ends_inside_record = failure_lines[4];

constexpr std::array<int, 8> injected_errors = {EIO, EINTR, ENOSPC, EFBIG, EACCES, EPERM, EEXIST, EROFS};
constexpr std::array<MemoryFiles::Op, 8> aimed_at = {
    MemoryFiles::Op::any,   MemoryFiles::Op::open,  MemoryFiles::Op::write, MemoryFiles::Op::rename,
    MemoryFiles::Op::pread, MemoryFiles::Op::fsync, MemoryFiles::Op::close, MemoryFiles::Op::unlink,
};

// What stands under a bulletin's name before the run.
enum class Planted {
    usual,          // the old bulletin, or nothing, as byte 0 says
    read_only,      // an old bulletin nobody may write
    directory,      // a directory
    fifo,           // a FIFO
    link,           // a relative link to an old bulletin elsewhere
    dangling_link,  // an absolute link to a name elsewhere that does not exist yet
    link_loop,      // a link to a link back to it
    link_to_directory,
};

// The user links are planted as in a shared directory that is not theirs.
constexpr uid_t another_user = 65534;

// A name that a replacement would make or replace, as the look-up before the run sees it.
bool replaceable(Planted planted, bool others_links) {
    switch (planted) {
        case Planted::usual:
        case Planted::read_only:
            return true;
        case Planted::link:
        case Planted::dangling_link:
            return !others_links;
        default:
            return false;
    }
}

bool refused(Planted planted, mode_t directory_mode, bool others_links) {
    switch (planted) {
        case Planted::usual:
            return (directory_mode & 0200) == 0;
        case Planted::link:
        case Planted::dangling_link:
            return others_links;
        default:
            return true;
    }
}

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_run: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

std::string path_of(const std::string& in, const char* name) {
    return in + "/" + name;
}

std::string old_bulletin(const Section& section) {
    return std::string("old ") + section.name + "\r\n";
}

// What a name shows: what stands there, where it leads, what a reader of it gets.
struct NameState {
    mode_t mode = 0;
    std::optional<std::string> link;
    std::optional<std::string> bytes;
    friend bool operator==(const NameState&, const NameState&) = default;
};

NameState state_of(const MemoryFiles& files, const std::string& path) {
    NameState state;
    state.mode = files.mode_of(path);
    state.link = files.link_target(path);
    if (const std::string* bytes = files.contents(path)) {
        state.bytes = *bytes;
    }
    return state;
}

// Standard error without the notes on arguments the run passes over, which come before
// any error line.
std::string without_notes(const std::string& errors) {
    std::string kept;
    std::size_t at = 0;
    while (at < errors.size()) {
        const std::size_t end = std::min(errors.find('\n', at), errors.size() - 1) + 1;
        const std::string_view line(errors.data() + at, end - at);
        if (!line.starts_with("tambrix: ignoring argument '") &&
            line.find("' is taken as a header word; put options before /P") == std::string_view::npos) {
            kept += line;
        }
        at = end;
    }
    return kept;
}

// One line on standard error: the message, then perhaps the file and the reason in brackets.
bool is_error_line(const std::string& errors, std::string_view message) {
    const std::string line = "tambrix: " + std::string(message);
    if (!errors.starts_with(line) || std::count(errors.begin(), errors.end(), '\n') != 1 || !errors.ends_with("\n")) {
        return false;
    }
    return errors.size() == line.size() + 1 || (errors.compare(line.size(), 2, " (") == 0 && errors.ends_with(")\n"));
}

// The one line of a -C or -o folder that could not be opened.
bool names_a_folder(const std::string& errors) {
    return (errors.starts_with("tambrix: -C ") || errors.starts_with("tambrix: -o ")) &&
           std::count(errors.begin(), errors.end(), '\n') == 1 && errors.ends_with("\n");
}

struct Setup {
    std::uint8_t choice = 0;
    std::array<Planted, 4> planted{};
    mode_t directory_mode = 0755;
    bool others_links = false;  // the links belong to another user than the program's
    std::vector<std::string> arguments;
    std::string_view log;
    std::size_t read_limit = 0;
    std::size_t write_limit = 0;
    std::optional<std::size_t> free_space;  // the room on the disk when it is short
    std::uint64_t change_read = 0;
    bool grows = false;
    std::size_t change_size = 0;
    tambrix::LineSearch search = tambrix::LineSearch::portable;
    tambrix::Invocation invocation;  // what the options say, as the program reads them

    std::uint8_t collide = 0;

    [[nodiscard]] bool json_file() const { return invocation.json.has_value() && *invocation.json != "-"; }
    [[nodiscard]] const JsonName& json_name() const { return json_names[collide & 0x07U]; }
    [[nodiscard]] bool time_is_log() const { return (collide & 0x08) != 0; }
    // The JSON file of the command line as it stands, "tallies.json" or a name of byte 11.
    [[nodiscard]] const char* json_path() const {
        return json_name().name != nullptr ? json_name().name : "tallies.json";
    }
    // The JSON goes to the callers log, under its name or through links.
    [[nodiscard]] bool json_is_log() const {
        return json_file() && (json_name().is_log || (json_name().section == 0 && time_is_log()));
    }
    // The JSON names the bulletin of a section asked for, which the run would write too.
    [[nodiscard]] bool json_is_bulletin() const {
        const int section = json_name().section;
        return json_file() && section >= 0 && (choice & (1 << section)) != 0 && !(section == 0 && time_is_log()) &&
               replaceable(planted[static_cast<std::size_t>(section)], others_links);
    }

    [[nodiscard]] bool asked(const Section& section) const { return (choice & (1 << section.bit)) != 0; }
    [[nodiscard]] bool old_ones() const { return (choice & 0x20) != 0; }
    [[nodiscard]] bool stale_ones() const { return (choice & 0x80) != 0; }
};

struct Outcome {
    int status = -1;
    tambrix::TextScreen screen;
    std::string errors;
    std::array<NameState, 4> before;
    std::array<NameState, 4> after;
    std::vector<std::string> names;
    std::vector<std::string> names_elsewhere;
    std::optional<std::string> json;
    std::string out;
    bool refused_unlink = false;
};

void plant(MemoryFiles& files, const Setup& setup, const Section& section, Planted planted) {
    const std::string path = path_of(directory, section.name);
    const std::string away = path_of(elsewhere, section.name);
    if (&section == &sections[0] && setup.time_is_log()) {
        files.make_link(path, "callers.log");
        return;
    }
    switch (planted) {
        case Planted::usual:
            if (setup.old_ones()) {
                files.put(path, old_bulletin(section));
            }
            break;
        case Planted::read_only:
            files.put(path, old_bulletin(section), 0444);
            break;
        case Planted::directory:
            files.make_directory(path);
            break;
        case Planted::fifo:
            files.make_fifo(path);
            break;
        case Planted::link:
            files.put(away, old_bulletin(section));
            files.make_link(path, std::string("sub/") + section.name, setup.others_links ? another_user : 0);
            break;
        case Planted::dangling_link:
            files.make_link(path, away + ".new", setup.others_links ? another_user : 0);
            break;
        case Planted::link_loop:
            files.make_link(path, std::string(section.name) + ".loop");
            files.make_link(path + ".loop", section.name);
            break;
        case Planted::link_to_directory:
            files.make_link(path, "sub");
            break;
    }
}

Outcome run_once(const Setup& setup, bool with_free_space, MemoryFiles::Failure failure, std::uint64_t failing_call,
                 int error, MemoryFiles::Op op) {
    MemoryFiles files;
    files.make_directory(directory, setup.directory_mode);
    files.make_directory(elsewhere);
    files.put(path_of(directory, "callers.log"), std::string(setup.log));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        plant(files, setup, sections[i], setup.planted[i]);
    }
    if (setup.stale_ones()) {
        files.put(path_of(directory, dead_temporary), "half a bulletin");
        files.put(path_of(directory, live_temporary), "a bulletin on its way");
        files.add_process(live_pid);
        files.put(path_of(directory, held_temporary), "a bulletin on its way elsewhere");
        files.lock_elsewhere(path_of(directory, held_temporary));
    }
    files.make_link(path_of(directory, "log.json"), "callers.log");
    files.make_link(path_of(directory, "t.json"), "time.bul");
    Outcome outcome;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        outcome.before[i] = state_of(files, path_of(directory, sections[i].name));
    }
    files.limit_reads(setup.read_limit);
    files.limit_writes(setup.write_limit);
    if (with_free_space) {
        files.limit_space(*setup.free_space);
    }
    if (setup.change_read != 0) {
        const std::size_t size = setup.grows ? setup.log.size() + setup.change_size
                                             : setup.log.size() - std::min(setup.log.size(), setup.change_size);
        files.resize_at_read(setup.change_read, path_of(directory, "callers.log"), size,
                             "CALLER # 9  LATE\r\n  23:59  12-31-99  Node number 2  @ 9600 baud\r\n");
    }
    files.fail_call(failing_call, failure, error, op);

    const std::vector<std::string_view> arguments(setup.arguments.begin(), setup.arguments.end());
    tambrix::Display display;
    tambrix::test::NoPause pause;
    std::ostringstream errors;
    std::ostringstream out;
    tambrix::RunEnv env{.screen = outcome.screen,
                        .files = files,
                        .display = display,
                        .pause = pause,
                        .errors = errors,
                        .directory = directory,
                        .out = &out,
                        .line_search = setup.search};
    outcome.status = tambrix::run(arguments, env);
    outcome.errors = without_notes(errors.str());
    outcome.out = out.str();
    const std::string json_path =
        setup.json_path()[0] == '/' ? std::string(setup.json_path()) : path_of(directory, setup.json_path());
    if (const std::string* json = files.contents(json_path); json != nullptr && json->starts_with("{")) {
        outcome.json = *json;
    }
    // Whatever else happens, the log is what it was, or what the board made of it meanwhile.
    const std::string* log = files.contents(path_of(directory, "callers.log"));
    check(log != nullptr && S_ISREG(files.mode_of(path_of(directory, "callers.log"))), "the callers log was replaced");
    if (setup.change_read == 0) {
        check(*log == setup.log, "the callers log changed");
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        outcome.after[i] = state_of(files, path_of(directory, sections[i].name));
    }
    if (setup.time_is_log()) {
        // Read through the link, those are the log's bytes, which the board may add to.
        outcome.before[0].bytes.reset();
        outcome.after[0].bytes.reset();
    }
    outcome.names = files.entries_of(directory);
    outcome.names_elsewhere = files.entries_of(elsewhere);
    outcome.refused_unlink = files.refused_unlink();
    check(files.open_descriptors() == 0, "a descriptor was left open");
    check(!files.would_have_blocked(), "an open would have waited forever");
    return outcome;
}

// A temporary file of this run: a dot, a bulletin's name (or the name a link leads to), ".tmp".
bool is_temporary(const std::string& name) {
    return name.starts_with(".") && name.find(".tmp") != std::string::npos && name != dead_temporary &&
           name != live_temporary && name != held_temporary;
}

// A run that writes time.bul in the board's directory removes what a killed run left there,
// and never what a run at work has.
void check_stale_ones(const Setup& setup, const Outcome& outcome, bool time_written) {
    if (!setup.stale_ones()) {
        return;
    }
    auto has = [&outcome](const char* name) {
        return std::find(outcome.names.begin(), outcome.names.end(), name) != outcome.names.end();
    };
    check(has(live_temporary), "the temporary file of a run at work was removed");
    check(has(held_temporary), "the temporary file of a run at work elsewhere was removed");
    if (time_written && setup.planted[0] == Planted::usual) {
        check(!has(dead_temporary), "the temporary file of a killed run was left");
    }
}

void check_no_strays(const Outcome& outcome, bool may_keep_one) {
    std::size_t temporaries = 0;
    for (const auto* names : {&outcome.names, &outcome.names_elsewhere}) {
        for (const std::string& name : *names) {
            if (is_temporary(name)) {
                check(may_keep_one, "a temporary file was left behind");
                ++temporaries;
            }
        }
    }
    check(temporaries <= 1, "more than one temporary file left");
}

std::string trimmed_row(const tambrix::TextScreen& screen, int y) {
    std::string row(screen.row(y));
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

void check_bulletin_shape(const std::string& bytes, const Section& section) {
    const int band = section.bottom - section.top + 1;
    const auto rows = static_cast<std::size_t>(band);
    check(bytes.size() == 80 * rows, "a bulletin is not 80 bytes a row");
    for (std::size_t row = 0; row < rows; ++row) {
        check(bytes[80 * row + 78] == '\r' && bytes[80 * row + 79] == '\n', "a bulletin row does not end in CR LF");
    }
}

// A bulletin made anew: the same kind of thing under its name, a link leading where it led,
// a file that existed keeping its permissions, and the new bytes to read.
void check_made(const NameState& before, const NameState& after, const Section& section) {
    check(after.bytes.has_value(), "a bulletin asked for was not made");
    check_bulletin_shape(*after.bytes, section);
    check(after.link == before.link, "a link under a bulletin's name was not kept");
    if (before.mode != 0) {
        check(after.mode == before.mode, "a bulletin's name changed its kind or permissions");
    } else {
        check(S_ISREG(after.mode), "a new bulletin is no regular file");
    }
}

// The clean run: what the log and the names alone make of it.
void check_reference(const Setup& setup, const Outcome& outcome) {
    using Action = tambrix::Invocation::Action;
    const Action action = setup.invocation.action;
    const bool any_report = (setup.choice & 0x0F) != 0;
    const bool json = setup.invocation.json.has_value();
    if (action == Action::help || action == Action::version) {
        check(outcome.status == 0, "--help or --version failed");
        const tambrix::LineSearch search = setup.invocation.line_search.value_or(setup.search);
        check(
            outcome.out == (action == Action::help ? std::string(tambrix::help_text()) : tambrix::version_text(search)),
            "--help or --version printed something else");
    } else if (action == Action::usage_error) {
        check(outcome.status == 2 && outcome.errors == "tambrix: " + setup.invocation.error + "\n",
              "a usage error not refused with its one line");
    } else if (setup.invocation.switches.empty() && !json) {
        check(outcome.status == 0, "the usage screen did not end well");
    } else if (!setup.json_is_bulletin()) {
        check(any_report || json ? (outcome.status == 0 || outcome.status == 1) : outcome.status == 2,
              "unexpected exit status");
    }
    // With -q nothing would show the usage screen: a line that asks for nothing is refused.
    check(!setup.invocation.quiet || any_report || json || action != Action::run, "-q with nothing to do ran");
    const bool runs = action == Action::run;
    check(runs || outcome.json == std::nullopt, "tallies written by a run that did not run");
    if (runs && setup.json_is_bulletin()) {
        check(outcome.status == 2 && outcome.errors.starts_with("tambrix: ") &&
                  outcome.errors.find(" would write one file (") != std::string::npos &&
                  std::count(outcome.errors.begin(), outcome.errors.end(), '\n') == 1,
              "two outputs that are one file not refused as a usage error");
        check(outcome.after == outcome.before && outcome.json == std::nullopt && outcome.out.empty(),
              "a command line refused as a usage error wrote something");
        check_no_strays(outcome, false);
        return;
    }
    if (runs && outcome.status == 0 && setup.json_file()) {
        check(outcome.json.has_value() && outcome.json->starts_with("{"), "the tallies were not written");
    }
    if (runs && setup.invocation.json == "-" && outcome.status == 0) {
        check(outcome.out.starts_with("{"), "the tallies did not reach standard output");
    }
    check_no_strays(outcome, false);
    check_stale_ones(setup, outcome, false);

    // The tallies' file, written last, cannot be made in a directory nobody may write, nor be
    // the callers log; under a bulletin's name it takes what that name can take.
    const int json_section = setup.json_name().section;
    bool json_refused = false;
    if (runs && setup.json_file()) {
        json_refused =
            setup.json_is_log() || (json_section >= 0 ? refused(setup.planted[static_cast<std::size_t>(json_section)],
                                                                setup.directory_mode, setup.others_links)
                                                      : (setup.directory_mode & 0200) == 0);
    }
    // The first section asked for whose name cannot take a bulletin ends the run there.
    const Section* first_refused = nullptr;
    for (std::size_t i = 0; i < sections.size() && first_refused == nullptr; ++i) {
        const bool the_log = i == 0 && setup.time_is_log();
        if (setup.asked(sections[i]) &&
            (the_log || refused(setup.planted[i], setup.directory_mode, setup.others_links))) {
            first_refused = &sections[i];
        }
    }
    std::string_view said;
    if (outcome.status == 1 && !any_report) {
        // Nothing but the tallies asked for: only their file can refuse them.
        check(trimmed_row(outcome.screen, 24).starts_with(ends_inside_record) ||
                  trimmed_row(outcome.screen, 24).starts_with(cannot_open_output),
              "the tallies alone failed without their reason");
        said = ends_inside_record;
    } else if (outcome.status == 1) {
        const std::string row = trimmed_row(outcome.screen, 24);
        said = row.starts_with(ends_inside_record) ? ends_inside_record : std::string_view();
        said = row.starts_with(cannot_open_output) ? cannot_open_output : said;
        // Nothing but the log's shape and the names can stop a run that nothing fails.
        check(!said.empty(), "a clean run failed without its reason");
        check(said == ends_inside_record || first_refused != nullptr || json_refused,
              "a bulletin refused where it could be made");
        check(is_error_line(outcome.errors, said), "error line not on stderr");
    } else if (outcome.status == 2 && runs) {
        check(outcome.errors.starts_with("tambrix: Bad command line parameters"), "a refusal without its reason");
    } else if (outcome.status == 0 && runs) {
        check(first_refused == nullptr && !json_refused, "a run succeeded past a name that cannot take a bulletin");
        check(outcome.errors.empty(), "a run that did not fail reported an error");
    }
    const Section* last = nullptr;
    bool stopped = said == ends_inside_record;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        stopped = stopped || &section == first_refused;
        const bool made = runs && (outcome.status == 0 || outcome.status == 1) && setup.asked(section) && !stopped;
        if (made) {
            check_made(outcome.before[i], outcome.after[i], section);
            last = &section;
            if (i == 0) {
                check_stale_ones(setup, outcome, true);
            }
        } else if (!(static_cast<int>(i) == json_section && outcome.json.has_value())) {
            check(outcome.after[i] == outcome.before[i], "a bulletin not made was changed");
        }
    }
    // The general page has nothing but the header on its first row, from column 40 - hcount / 2.
    if (runs && outcome.status == 0 && setup.asked(sections[1])) {
        const tambrix::Options options = tambrix::parse_command_line(setup.invocation.switches);
        const std::string_view header = options.header_text();
        if (header.find('\n') == std::string_view::npos) {
            std::string row(78, ' ');
            const auto column = static_cast<std::size_t>(40 - options.hcount / 2);
            row.replace(column - 1, std::min(header.size(), 79 - column), header.substr(0, 79 - column));
            check(outcome.after[1].bytes->compare(0, 78, row) == 0, "the header is not where it belongs");
        }
    }
    // The last page stays on the screen: its bulletin is what the screen shows.
    if (runs && outcome.status == 0 && last != nullptr) {
        const auto index = static_cast<std::size_t>(last - sections.data());
        check(*outcome.after[index].bytes == tambrix::capture_rows(outcome.screen, last->top, last->bottom),
              "the last bulletin differs from the screen");
    }
}

void check_failing(const Setup& setup, const Outcome& reference, const Outcome& outcome) {
    if (setup.invocation.action != tambrix::Invocation::Action::run) {
        // --help, --version and a refused option touch no file: nothing can fail them.
        check(outcome.status == reference.status && outcome.out == reference.out, "a run that reads no file failed");
        check(outcome.after == outcome.before && outcome.json == std::nullopt, "a run that reads no file wrote one");
        return;
    }
    if (setup.json_is_bulletin()) {
        // A look-up that failed before the run could not see it; the replacement refuses it
        // at its turn then, once the bulletins before it are written.
        check(outcome.status == 1 || outcome.status == 2, "two outputs that are one file were both written");
        check(outcome.json == std::nullopt, "the tallies replaced a bulletin of the run");
        check_no_strays(outcome, outcome.refused_unlink);
        return;
    }
    if (outcome.status == 1 && names_a_folder(outcome.errors)) {
        // A board or output folder that cannot be opened is named before the banner, on
        // standard error alone, and nothing is read or written.
        check(outcome.after == outcome.before && outcome.json == std::nullopt, "a run whose folder failed wrote");
        check(trimmed_row(outcome.screen, 24).empty(), "a run whose folder failed drew a page");
        return;
    }
    if (outcome.status == 1) {
        // The message goes over whatever stood on row 24, which a header with line breaks
        // in it can have reached: the row starts with the message.
        const std::string row = trimmed_row(outcome.screen, 24);
        std::string_view said;
        for (std::string_view line : failure_lines) {
            said = row.starts_with(line) ? line : said;
        }
        check(!said.empty(), "a failed run does not say why on row 24");
        check(is_error_line(outcome.errors, said), "the error line is not on stderr");
    } else {
        // Succeeding (or refusing the command line) is only right where the clean run did.
        check(outcome.status == reference.status, "a failure changed the outcome without saying so");
        check(outcome.status == 0 || outcome.status == 2, "unexpected exit status");
    }
    check_no_strays(outcome, outcome.refused_unlink);
    check_stale_ones(setup, outcome, false);
    check(outcome.json == std::nullopt || outcome.json == reference.json, "the tallies' file was written in part");
    if (outcome.status == 0 && setup.json_file()) {
        check(outcome.json == reference.json, "a run that succeeded did not write its tallies");
    }

    // In section order: new ones, then at most one that may be either, then old ones.
    bool later_are_old = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const bool asked = setup.asked(sections[i]);
        const bool made_in_reference = reference.after[i] != reference.before[i];
        const bool is_new = made_in_reference && outcome.after[i] == reference.after[i];
        const bool is_old = outcome.after[i] == outcome.before[i];
        check(is_new || is_old, "a bulletin is neither the old one nor the complete new one");
        if (!asked) {
            continue;
        }
        if (later_are_old) {
            check(is_old, "a later section wrote its bulletin after a failure");
        }
        if (outcome.status == 0) {
            check(is_new, "a run that succeeded left an old bulletin");
        } else if (!is_new) {
            later_are_old = true;
        }
    }
}

// Header words as a shell could pass them: no NUL, none taken for a switch.
std::vector<std::string> header_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\0') {
            words.push_back(std::move(word));
            word.clear();
        } else {
            word += word.empty() && c == '/' ? '\\' : c;
        }
    }
    words.push_back(std::move(word));
    return words;
}

// The command line: the switches asked for in any order and case, the /P words anywhere
// among them, perhaps a switch twice and arguments that match no switch.
std::vector<std::string> command_line(const Setup& setup, std::uint8_t order, std::uint8_t p_place,
                                      std::uint8_t options, const std::vector<std::string>& words) {
    std::vector<std::string> given;
    const bool steps = (setup.collide & 0x10) != 0;
    const std::array<std::vector<std::string>, 8> spelled = {{
        {"-q"},
        steps ? std::vector<std::string>{"-C", "/", "-Cbbs"} : std::vector<std::string>{"-C", directory},
        {"--directory=."},
        {"--json", "tallies.json"},
        {"--json=-"},
        {"--help"},
        {"--version"},
        {"--no-such-option"},
    }};
    for (std::size_t bit = 0; bit < spelled.size(); ++bit) {
        if ((options & (1U << bit)) != 0) {
            given.insert(given.end(), spelled[bit].begin(), spelled[bit].end());
        }
    }
    if (const char* json = setup.json_name().name) {
        given.insert(given.end(), {"--json", json});
    }
    std::vector<std::string> switches;
    for (const Section& section : sections) {
        if (setup.asked(section)) {
            const bool lower = (order & 0x20) != 0;
            switches.push_back(std::string("/") + static_cast<char>(lower ? section.letter + 32 : section.letter));
        }
    }
    // The order'th permutation, in the factorial number system.
    std::vector<std::string> ordered;
    unsigned rank = order & 0x1FU;
    while (!switches.empty()) {
        const std::size_t pick = rank % switches.size();
        rank /= static_cast<unsigned>(switches.size());
        ordered.push_back(switches[pick]);
        switches.erase(switches.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    if ((order & 0x40) != 0) {
        if (!ordered.empty()) {
            ordered.push_back(ordered.front());
        }
        for (const char* other : {"/X", "G", "-T", "/GB", "--"}) {
            ordered.emplace_back(other);
        }
    }
    if ((setup.choice & 0x10) != 0) {
        std::vector<std::string> header = {(order & 0x80) != 0 ? "/p" : "/P"};
        header.insert(header.end(), words.begin(), words.end());
        const std::size_t at = std::min<std::size_t>(p_place & 0x07U, ordered.size());
        ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(at), header.begin(), header.end());
    }
    given.insert(given.end(), ordered.begin(), ordered.end());
    return given;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t choices = 12;
    if (size < choices) {
        return 0;
    }
    Setup setup;
    setup.choice = data[0];
    setup.collide = data[11];
    const int mode = data[1] & 0x03;
    const int error = injected_errors[(data[1] >> 2) & 0x07U];
    const MemoryFiles::Op op = aimed_at[data[1] >> 5];
    const std::uint64_t failing_call = data[2] + std::uint64_t{1};
    setup.read_limit = data[3];
    const unsigned write_limit = data[4] & 0x0FU;
    setup.write_limit = write_limit * write_limit * 7;
    if ((data[4] >> 4) != 0) {
        setup.free_space = ((data[4] >> 4) - 1U) * 400;
    }
    const unsigned names = data[5] | (data[6] << 8U);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        setup.planted[i] = static_cast<Planted>((names >> (3 * i)) & 0x07U);
    }
    constexpr std::array<mode_t, 4> directory_modes = {0755, 0555, 01777, 01777};
    setup.directory_mode = directory_modes[(names >> 12) & 0x03U];
    setup.others_links = ((names >> 12) & 0x03U) == 2;
    setup.change_read = data[8] >> 3;
    setup.grows = (data[9] & 0x01) != 0;
    setup.change_size = std::size_t{data[9]} / 2 * 37;
    setup.search = (setup.choice & 0x40) != 0 ? tambrix::LineSearch::wide : tambrix::LineSearch::portable;

    std::string_view rest(reinterpret_cast<const char*>(data + choices), size - choices);
    std::vector<std::string> words;
    if ((setup.choice & 0x10) != 0 && !rest.empty()) {
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
        words = header_words(rest.substr(1, length));
        rest.remove_prefix(1 + length);
    }
    setup.log = rest;
    setup.arguments = command_line(setup, data[7], data[8], data[10], words);
    const std::vector<std::string_view> views(setup.arguments.begin(), setup.arguments.end());
    setup.invocation = tambrix::read_invocation(views);

    const Outcome reference = run_once(setup, false, MemoryFiles::Failure::none, 0, 0, MemoryFiles::Op::any);
    check_reference(setup, reference);

    const bool fails = mode == 1 || mode == 2;
    if (!fails && !setup.free_space) {
        return 0;
    }
    // A signal arrives now and then, not at every call: EINTR comes once.
    const MemoryFiles::Failure failure = !fails                        ? MemoryFiles::Failure::none
                                         : mode == 2 && error != EINTR ? MemoryFiles::Failure::persistent
                                                                       : MemoryFiles::Failure::transient;
    const Outcome failed = run_once(setup, setup.free_space.has_value(), failure, failing_call, error, op);
    check_failing(setup, reference, failed);
    return 0;
}
