#include "driver/run.h"

#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/dos_names.h"
#include "driver/outputs.h"
#include "driver/tallies_html.h"
#include "driver/tallies_json.h"
#include "history/history.h"
#include "history/stream_log.h"
#include "log/callers_log.h"
#include "pages/pages.h"
#include "scan/dates.h"
#include "scan/days.h"
#include "scan/scans.h"
#include "screen/ansi.h"
#include "screen/capture.h"
#include "screen/sauce.h"
#include "system/error.h"
#include "system/files.h"

namespace tambrix {

namespace {

// The part of an error line that only standard error gets: the file as the user would name
// it, and why the system refused it; `otherwise` where the system gave no reason.
std::string because(std::string_view file, SystemError error, const char* otherwise) {
    const std::string reason = reason_of(error);
    return (file.empty() ? std::string("''") : std::string(file)) + ": " + (reason.empty() ? otherwise : reason);
}

// The bulletins in the order the run makes them: each one's switch, the status message its
// scan showed, and its page and the rows of it that the file holds. The time page is drawn
// on the screen the pass cleared; each later one shows its own scan's status message and
// clears the screen at its turn, though the one pass has counted for all of them already.
struct Section {
    const char* bulletin;
    const char* switch_name;
    bool Options::*flag;
    const char* status;
    void (*draw)(TextScreen&, const Tallies&, const DateRange&, PageHeader);
    int top;
    int bottom;
};
constexpr Section sections[] = {
    {"time.bul", "/T", &Options::TimeFlag, nullptr, draw_time_page, chart_top, chart_bottom},
    {"general.bul", "/G", &Options::GeneralFlag, "Scanning for general statistics...       ", draw_general_page,
     general_top, general_bottom},
    {"bullet.bul", "/B", &Options::BulletFlag, "Scanning for bulletin statistics...       ", draw_bulletin_page,
     chart_top, chart_bottom},
    {"door.bul", "/D", &Options::DoorFlag, "Scanning for door statistics...       ", draw_door_page, chart_top,
     chart_bottom},
};

// A bulletin's colour twin, as a board looks for it: the same name, .ans for .bul.
std::string colour_twin(std::string_view bulletin) {
    return std::string(bulletin.substr(0, bulletin.rfind('.'))) + ".ans";
}

// Each scan's status message stands on the status row; an error that ends the run goes on
// the row below it.
constexpr int status_row = 23;
constexpr int error_row = 24;

class Runner {
public:
    Runner(RunEnv& env, const Invocation& invocation, Options options, Display& display)
        : env_(env),
          invocation_(invocation),
          display_(display),
          screen_(env.screen),
          log_(env.files, CallersLog::default_block_size, invocation.line_search.value_or(env.line_search)),
          outputs_(env.files, env.out, env.errors),
          options_(std::move(options)) {}

    // What comes before anything is written, on standard error too: the board's folder
    // opened, and standard output or error that is the log, or a file that an output
    // replaces, refused. Anything but exit_ok ends the run with that status.
    int start();
    // What comes before the banner: a command line whose outputs are one file refused.
    // Anything but exit_ok ends the run with that status.
    int prepare();
    int run();
    // Whether the JSON and the page wait for the live screen to end (see run()).
    [[nodiscard]] bool tallies_wait() const { return tallies_wait_; }
    // The JSON, then the page.
    int write_tallies();

private:
    // The screen shows the message alone, as it always has; standard error adds `reason`.
    int fail(int row, const char* message, int status, const std::string& reason = {});
    int log_failure(const std::string& reason) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure, reason);
    }
    int output_failure(const std::string& reason) {
        return fail(error_row, "Error - Can't open output file", exit_failure, reason);
    }
    int history_failure(const std::string& reason) {
        return fail(error_row, "Error - Can't use the history", exit_failure,
                    shown_name(*invocation_.history) + ": " + reason);
    }
    int read_failure() {
        return fail(error_row, "Error - Can't read CALLERS.LOG", exit_failure,
                    because(shown_name(log_name_.name), log_.error(), "the read failed"));
    }
    // A command line of options alone: the banner and the usage screen.
    [[nodiscard]] bool nothing_asked() const {
        return invocation_.switches.empty() && !invocation_.json && !invocation_.html;
    }
    // A file's name in the board's folder as the user would give it, from where the program
    // was started.
    [[nodiscard]] std::string shown_name(std::string_view name) const;
    [[nodiscard]] PageHeader page_header() const { return {options_.header_text(), options_.hcount}; }
    void status_message(const char* message);
    // What no output may be, with the log as given, and the standard streams' files.
    [[nodiscard]] KnownFiles known(const std::optional<FileIdentity>& log) const;
    // With --history: each log it names but standard input, and the history, as they stand
    // now; no output and no standard stream may be one of them.
    [[nodiscard]] std::vector<std::pair<FileIdentity, std::string>> named_logs() const;
    [[nodiscard]] std::optional<FileIdentity> history_file() const;

    // The steps of a run, in its order; anything but exit_ok ends the run with that status.
    void open_folders();
    // A folder of -C or -o that cannot be opened, named as the folder, before anything is
    // drawn.
    int folder_failure();
    void ask_for_outputs();
    // The line on standard error for a name used beside others in other letter cases.
    void tell_others(std::span<const std::string> others, std::string_view shown, const char* verb);
    void show_banner_a_second();
    int open_log();
    int count();
    [[nodiscard]] std::string json_text() const;
    // Looked up again now that the log is open: a name that leads to it is refused at its
    // turn, and a replacement checks once more as it makes its file.
    void plan_outputs();
    int write_bulletins();
    int write(OutputId id, std::string_view bytes);
    // With --history: the history held against the log and the outputs; then every log
    // added to it, and the tallies, the days and the period taken from it.
    int look_up_history(const std::optional<FileIdentity>& log);
    int from_history();
    // Adds the log `name` to `history`; `read` is set when it could be read.
    int add_log(History& history, const std::string& name, bool& read);
    // Whether the file `name` of the board's folder begins as a gzip file does.
    [[nodiscard]] bool is_gzip(const std::string& name);
    // The same for a log read front to back through `files`: standard input, or a gzip log.
    int add_stream(History& history, Files& files, const std::string& name, const std::string& shown, bool& read);
    // On standard error, how many records the window left out for their date.
    void tell_undated();

    RunEnv& env_;
    const Invocation& invocation_;
    Display& display_;
    TextScreen& screen_;
    CallersLog log_;
    // The log's name in the board's folder, as last looked up.
    DosName log_name_{.name = "callers.log", .rivals = {}, .others = {}};
    // The folder of -C, or where the run started, held for the whole run: every name of the
    // run is taken from it. Invalid when it could not be opened, for `board_error_`.
    Folder board_;
    SystemError board_error_;
    // The folder of -o, taken from the board's and held as it is: the bulletins and the
    // relative --json and --html files go there. Invalid without -o, or when it could not be
    // opened.
    Folder output_;
    SystemError output_error_;
    OutputSet outputs_;
    // The bulletins asked for, each with its output and, with --ansi, its colour twin's.
    struct BulletinOutputs {
        const Section* section;
        OutputId id;
        std::optional<OutputId> colour;
    };
    std::vector<BulletinOutputs> bulletins_;
    std::optional<OutputId> json_;
    std::optional<OutputId> html_;
    Options options_;
    DateRange dates_;
    Tallies tallies_;
    ExactTallies exact_;
    WindowFindings window_findings_;
    // The JSON as the pass left the tallies, and whether it and the page wait for the end
    // of the live screen.
    std::string json_bytes_;
    bool tallies_wait_ = false;
    // What each bulletin of the run holds, in the order written, for the web page.
    std::vector<std::pair<const char*, std::string>> written_;
    // The tallies day by day, counted for --json and --html alone.
    DayTallies days_;
    // With --history: what it holds after the run's calls are added.
    HistoryTotals history_;
};

std::string Runner::shown_name(std::string_view name) const {
    return ShownFolder{.outer = invocation_.directory, .inner = {}}.name_of(name);
}

KnownFiles Runner::known(const std::optional<FileIdentity>& log) const {
    KnownFiles files{.kept = {},
                     .standard_output = env_.out_file,
                     .standard_error = env_.err_file,
                     .standard_output_closed = env_.out_closed,
                     .standard_error_closed = env_.err_closed};
    if (log) {
        files.kept.push_back({*log, "the callers log"});
    }
    for (const auto& [identity, name] : named_logs()) {
        files.kept.push_back({identity, "the callers log"});
    }
    if (const auto history = history_file()) {
        files.kept.push_back({*history, "the history database"});
    }
    return files;
}

std::vector<std::pair<FileIdentity, std::string>> Runner::named_logs() const {
    std::vector<std::pair<FileIdentity, std::string>> logs;
    if (!invocation_.history || !board_.valid()) {
        return logs;
    }
    for (const std::string& name : invocation_.logs) {
        const LookUp found = name == "-" ? LookUp{} : env_.files.look_up(board_.id(), name);
        if (name != "-" && !found.failed && found.kind == FileKind::regular) {
            logs.emplace_back(found.identity, name);
        }
    }
    return logs;
}

std::optional<FileIdentity> Runner::history_file() const {
    if (!invocation_.history || !board_.valid()) {
        return std::nullopt;
    }
    const LookUp found = env_.files.look_up(board_.id(), *invocation_.history);
    if (found.failed || found.kind != FileKind::regular) {
        return std::nullopt;
    }
    return found.identity;
}

// Each -C from where the one before it led, as make -C takes them: no step adds to the
// length of a path, and none is taken again by name once the folder is held.
void Runner::open_folders() {
    OpenedFolder opened = env_.files.open_folder(current_folder, env_.directory);
    for (const std::string& step : invocation_.directories) {
        if (opened.folder == no_folder) {
            break;
        }
        Folder from(env_.files, opened.folder);
        opened = env_.files.open_folder(from.id(), step);
    }
    board_ = Folder(env_.files, opened.folder);
    board_error_ = opened.error;
    OutputFolder where{
        .id = board_.id(), .error = board_error_, .shown = {.outer = invocation_.directory, .inner = {}}};
    if (invocation_.output_dir) {
        where.shown.inner = invocation_.output_dir;
        where.id = no_folder;
        where.error = {};
        if (board_.valid() && !invocation_.output_dir->empty()) {
            const OpenedFolder output = env_.files.open_folder(board_.id(), *invocation_.output_dir);
            output_ = Folder(env_.files, output.folder);
            where.id = output_.id();
            where.error = output.error;
            output_error_ = output.error;
        }
    }
    outputs_.in_folder(std::move(where));
    if (board_.valid()) {
        // A plain run's --log is the log's own name, taken as it is.
        log_name_ = !invocation_.history && !invocation_.logs.empty()
                        ? DosName{.name = invocation_.logs[0], .rivals = {}, .others = {}}
                        : dos_name_in(env_.files, board_.id(), "callers.log");
    }
}

void Runner::ask_for_outputs() {
    for (const Section& section : sections) {
        if (options_.*section.flag) {
            const OutputId id =
                outputs_.add({.name = section.bulletin, .asked_by = section.switch_name, .dos_name = true});
            std::optional<OutputId> colour;
            if (invocation_.ansi) {
                colour = outputs_.add({.name = colour_twin(section.bulletin), .asked_by = "--ansi", .dos_name = true});
            }
            bulletins_.push_back({&section, id, colour});
        }
    }
    if (invocation_.json) {
        json_ = outputs_.add({.name = *invocation_.json, .asked_by = "--json", .may_stream = true});
    }
    if (invocation_.html) {
        html_ = outputs_.add({.name = *invocation_.html, .asked_by = "--html", .may_stream = true});
    }
}

bool Runner::is_gzip(const std::string& name) {
    const OpenedFile opened = env_.files.open_to_read(board_.id(), name);
    if (opened.file == no_file) {
        return false;
    }
    unsigned char magic[2] = {};
    const ReadResult begins = env_.files.read_at(opened.file, reinterpret_cast<char*>(magic), 2, 0);
    env_.files.close_file(opened.file);
    return !begins.failed && begins.count == 2 && magic[0] == gzip_magic[0] && magic[1] == gzip_magic[1];
}

int Runner::folder_failure() {
    const auto failure = [this](const char* option, const std::string& shown, SystemError error) {
        env_.errors << "tambrix: " << option << ' '
                    << (shown.empty() ? std::string("'': no such directory")
                                      : printable(shown) + ": " + reason_of(error))
                    << '\n'
                    << std::flush;
        return exit_failure;
    };
    // An empty name leads nowhere, as it would for chdir.
    if (invocation_.directory && (invocation_.directory->empty() || !board_.valid())) {
        return failure("-C", *invocation_.directory, board_error_);
    }
    if (invocation_.output_dir && !output_.valid()) {
        return failure("-o", invocation_.output_dir->empty() ? std::string() : shown_name(*invocation_.output_dir),
                       output_error_);
    }
    return exit_ok;
}

void Runner::tell_others(std::span<const std::string> others, std::string_view shown, const char* verb) {
    if (!others.empty()) {
        env_.errors << "tambrix: " << printable(others_note(shown, verb, others)) << '\n' << std::flush;
    }
}

int Runner::start() {
    open_folders();
    ask_for_outputs();
    if (nothing_asked() || !board_.valid()) {
        return exit_ok;
    }
    const LookUp log = env_.files.look_up(board_.id(), log_name_.name);
    const bool log_found = !log.failed && log.kind == FileKind::regular;
    outputs_.look_up();
    const KnownFiles files = known(log_found ? std::optional(log.identity) : std::nullopt);
    outputs_.plan(files);
    // What a standard stream may not be: a file no output may be, or one that an output
    // replaces (whose bytes would go to a file unlinked by then).
    const auto what_it_is = [&](const std::optional<FileIdentity>& stream) -> std::optional<std::string> {
        if (!stream) {
            return std::nullopt;
        }
        if (log_found && log.identity == *stream) {
            return shown_name(log_name_.name) + ", the callers log";
        }
        for (const auto& [identity, name] : named_logs()) {
            if (identity == *stream) {
                return shown_name(name) + ", the callers log";
            }
        }
        if (history_file() == stream) {
            return shown_name(*invocation_.history) + ", the history database";
        }
        for (const KeptFile& file : files.kept) {
            if (file.identity == *stream) {
                return file.as;
            }
        }
        for (OutputId id = 0; id < outputs_.size(); ++id) {
            const Output& output = outputs_[id];
            if (output.way == OutputWay::replace && !output.found.failed && output.found.kind == FileKind::regular &&
                output.found.identity == *stream) {
                return output.shown + ", which " + output.asked.asked_by + " replaces";
            }
        }
        return std::nullopt;
    };
    // Standard error is written only where there is something to tell; that it could be,
    // is enough.
    if (env_.err_file && !env_.err_closed && what_it_is(env_.err_file)) {
        return exit_failure;
    }
    bool output_used = !invocation_.quiet;
    for (OutputId id = 0; id < outputs_.size(); ++id) {
        output_used = output_used || outputs_[id].way == OutputWay::standard_output;
    }
    if (output_used && !env_.out_closed) {
        if (const std::optional<std::string> it = what_it_is(env_.out_file)) {
            env_.errors << "tambrix: Error - Can't write standard output (it is " << printable(*it)
                        << "); nothing was written\n"
                        << std::flush;
            return exit_failure;
        }
    }
    return exit_ok;
}

int Runner::prepare() {
    if (nothing_asked()) {
        return exit_ok;
    }
    if (const int status = folder_failure(); status != exit_ok) {
        return status;
    }
    if (!board_.valid()) {
        return exit_ok;
    }
    // A plain run's passes seek in its log, which a compressed one cannot give them.
    if (!invocation_.history && !invocation_.logs.empty() && is_gzip(log_name_.name)) {
        env_.errors << "tambrix: '--log " << printable(shown_name(log_name_.name))
                    << "' is compressed (gzip); reading it needs '--history'; try 'tambrix --help'\n"
                    << std::flush;
        return exit_bad_usage;
    }
    outputs_.look_up();
    tell_others(log_name_.others, shown_name(log_name_.name), "read");
    for (const BulletinOutputs& bulletin : bulletins_) {
        tell_others(outputs_[bulletin.id].others, outputs_[bulletin.id].shown, "written");
        if (bulletin.colour) {
            tell_others(outputs_[*bulletin.colour].others, outputs_[*bulletin.colour].shown, "written");
        }
    }
    // The log as it stands: outputs that are it are refused at their turn, not as a pair.
    const LookUp log = env_.files.look_up(board_.id(), log_name_.name);
    const bool log_found = !log.failed && log.kind == FileKind::regular;
    if (const int status = look_up_history(log_found ? std::optional(log.identity) : std::nullopt); status != exit_ok) {
        return status;
    }
    const auto same_file = outputs_.plan(known(log_found ? std::optional(log.identity) : std::nullopt));
    if (!same_file) {
        return exit_ok;
    }
    const Output& first = outputs_[same_file->first];
    const Output& second = outputs_[same_file->second];
    env_.errors << "tambrix: " << printable(first.asked.asked_by) << " and " << printable(second.asked.asked_by)
                << " would write one file ('" << printable(first.shown) << "' and '" << printable(second.shown)
                << "'); give each its own\n"
                << std::flush;
    return exit_bad_usage;
}

int Runner::fail(int row, const char* message, int status, const std::string& reason) {
    screen_.move(1, row);
    screen_.print(message);
    screen_.print("\n");
    env_.errors << "tambrix: " << message;
    if (!reason.empty()) {
        env_.errors << " (" << printable(reason) << ')';
    }
    env_.errors << '\n' << std::flush;
    return status;
}

void Runner::status_message(const char* message) {
    screen_.move(1, status_row);
    screen_.print(message);
    screen_.print("\n");
    display_.show(screen_);
}

int Runner::write(OutputId id, std::string_view bytes) {
    const Written written = outputs_.write(id, bytes);
    env_.data_on_out = env_.data_on_out || outputs_.wrote_standard_output();
    const Output& output = outputs_[id];
    if (written.owner_not_kept) {
        env_.errors << "tambrix: " << printable(output.shown) << ": written without the old file's owner and group ("
                    << printable(reason_of(*written.owner_not_kept)) << ")\n"
                    << std::flush;
    }
    switch (written.refusal) {
        case Refusal::none:
            return exit_ok;
        case Refusal::rivals:
            return output_failure(output.shown + ": " + rivals_reason(output.rivals));
        case Refusal::kept:
            return output_failure(output.shown + ": is " + written.kept_as);
        case Refusal::cannot_open:
            return output_failure(written.why.empty() ? because(output.shown, written.error, "not a regular file")
                                                      : output.shown + ": " + written.why);
        case Refusal::closed:
            return output_failure(output.shown + ": " + written.why);
        case Refusal::cannot_write:
            return fail(error_row, "Error - Can't write output file", exit_failure,
                        because(output.shown, written.error, "nothing could be written"));
    }
    return exit_failure;
}

void Runner::show_banner_a_second() {
    screen_.clear();
    screen_.hide_cursor();
    show_banner(screen_);
    display_.show(screen_);
    env_.pause.one_second();
}

int Runner::open_log() {
    if (!board_.valid()) {
        return log_failure(because(shown_name("callers.log"), board_error_, "not a regular file"));
    }
    if (!log_name_.rivals.empty()) {
        return log_failure(shown_name("callers.log") + ": " + rivals_reason(log_name_.rivals));
    }
    if (log_.open(board_.id(), log_name_.name) != OpenResult::ok) {
        return log_failure(because(shown_name(log_name_.name), log_.error(), "not a regular file"));
    }
    get_start_date(log_, dates_);
    return log_.failed() ? read_failure() : exit_ok;
}

// One pass counts for every section asked for.
int Runner::count() {
    status_message("Scanning for time statistics...       ");
    const ScanSet scans{.ansi = options_.GeneralFlag, .bulletin = options_.BulletFlag, .door = options_.DoorFlag};
    const DateWindow& window = invocation_.window;
    RecordWindow record_window(window);
    const ScanResult scanned = window.given() ? scan_log(log_, tallies_, scans, exact_, record_window)
                                              : scan_log(log_, tallies_, scans, exact_);
    window_findings_ = record_window.findings();
    switch (scanned) {
        case ScanResult::read_error:
            return read_failure();
        case ScanResult::ends_inside_record:
            return fail(error_row, "Error - CALLERS.LOG ends inside a record", exit_failure,
                        shown_name(log_name_.name) + ": its last record has no connection line");
        case ScanResult::ok:
            break;
    }
    // The end of the text is known once the pass has read it all.
    get_end_date(log_, dates_);
    if (log_.failed()) {
        return read_failure();
    }
    if (window.given()) {
        dates_ = window_period(window, window_findings_, dates_);
        tell_undated();
    }
    // Days cost a pass of their own, which a run of bulletins alone does not make. The log
    // read well once already: a fault now is a fault like any other read's.
    if ((json_ || html_) && count_days(log_, days_) == ScanResult::read_error) {
        return read_failure();
    }
    return exit_ok;
}

std::string Runner::json_text() const {
    const DateWindow& window = invocation_.window;
    const std::span<const DayTally> days_shown = days_.within(window);
    std::string json = window.given() ? tallies_json(exact_, dates_, days_shown, window, window_findings_.undated)
                                      : tallies_json(exact_, dates_, days_shown);
    return invocation_.history ? with_history(json, history_) : json;
}

void Runner::tell_undated() {
    if (window_findings_.undated != 0) {
        env_.errors << "tambrix: " << window_findings_.undated
                    << (window_findings_.undated == 1 ? " record has" : " records have")
                    << " no date that can be read and " << (window_findings_.undated == 1 ? "is" : "are")
                    << " left out\n"
                    << std::flush;
    }
}

void Runner::plan_outputs() {
    outputs_.look_up();
    outputs_.plan(known(log_.identity()));
}

int Runner::write_bulletins() {
    for (const auto& [section, id, colour] : bulletins_) {
        if (section->status != nullptr) {
            status_message(section->status);
            screen_.clear();
        }
        section->draw(screen_, tallies_, dates_, page_header());
        // Captured once: the same bytes go to the file and to the page.
        std::string bytes = capture_rows(screen_, section->top, section->bottom);
        if (const int status = write(id, bytes); status != exit_ok) {
            return status;
        }
        if (colour) {
            std::string ansi = capture_ansi_rows(screen_, section->top, section->bottom);
            if (invocation_.sauce) {
                ansi = with_sauce(ansi, options_.header_text(), period_end_date(dates_),
                                  section->bottom - section->top + 1);
            }
            if (const int status = write(*colour, ansi); status != exit_ok) {
                return status;
            }
        }
        display_.show(screen_);
        if (html_) {
            written_.emplace_back(section->bulletin, std::move(bytes));
        }
    }
    return exit_ok;
}

// The history is never the log or an output of the run: one file named twice is a command
// line to mend, found before anything is read or written.
int Runner::look_up_history(const std::optional<FileIdentity>& log) {
    if (!invocation_.history) {
        return exit_ok;
    }
    const LookUp found = env_.files.look_up(board_.id(), *invocation_.history);
    if (found.failed) {
        return exit_ok;
    }
    std::vector<std::pair<std::string, FileIdentity>> others;
    if (log) {
        others.emplace_back(invocation_.logs.empty() ? "the callers log" : "--log", *log);
    }
    for (const std::string& name : invocation_.logs) {
        const LookUp other = env_.files.look_up(board_.id(), name);
        if (name != "-" && !other.failed) {
            others.emplace_back("--log", other.identity);
        }
    }
    for (const auto& [section, id, colour] : bulletins_) {
        others.emplace_back(section->switch_name, outputs_[id].found.identity);
        if (colour) {
            others.emplace_back("--ansi", outputs_[*colour].found.identity);
        }
    }
    for (const std::optional<OutputId>& id : {json_, html_}) {
        if (id && !outputs_[*id].standard_output) {
            others.emplace_back(outputs_[*id].asked.asked_by, outputs_[*id].found.identity);
        }
    }
    for (const auto& [asked_by, identity] : others) {
        if (identity == found.identity) {
            env_.errors << "tambrix: --history and " << asked_by << " name one file ('"
                        << printable(shown_name(*invocation_.history)) << "'); give each its own\n"
                        << std::flush;
            return exit_bad_usage;
        }
    }
    return exit_ok;
}

// A missing log is passed over, so that a nightly run that names the rotated log beside
// the current one goes on when there is none yet; any other that cannot be read ends the
// run, and the history stays as it was.
int Runner::add_log(History& history, const std::string& name, bool& read) {
    if (name == "-") {
        if (env_.in == nullptr) {
            return log_failure("-: no standard input");
        }
        StreamFiles input(source_of(*env_.in));
        return add_stream(history, input, "-", "standard input", read);
    }
    const std::string shown = shown_name(name);
    const LookUp found = env_.files.look_up(board_.id(), name);
    if (!found.failed && found.kind == FileKind::missing) {
        env_.errors << "tambrix: " << printable(shown) << ": no such file; passed over\n" << std::flush;
        history.passed_over();
        return exit_ok;
    }
    const OpenedFile opened = env_.files.open_to_read(board_.id(), name);
    if (opened.file == no_file) {
        return log_failure(because(shown, opened.error, "not a regular file"));
    }
    // logrotate's compress: the log is read through zlib, front to back.
    unsigned char magic[2] = {};
    const ReadResult begins = env_.files.read_at(opened.file, reinterpret_cast<char*>(magic), 2, 0);
    if (!begins.failed && begins.count == 2 && magic[0] == gzip_magic[0] && magic[1] == gzip_magic[1]) {
        StreamFiles text(gunzip(env_.files, opened.file));
        const int status = add_stream(history, text, name, shown, read);
        env_.files.close_file(opened.file);
        return status;
    }
    env_.files.close_file(opened.file);
    CallersLog log(env_.files, CallersLog::default_block_size, env_.line_search);
    if (log.open(board_.id(), name) != OpenResult::ok) {
        return log_failure(because(shown, log.error(), "not a regular file"));
    }
    if (const auto error = history.add(log, name, true)) {
        if (log.failed()) {
            return fail(error_row, "Error - Can't read CALLERS.LOG", exit_failure,
                        because(shown, log.error(), "the read failed"));
        }
        return history_failure(error->reason);
    }
    read = true;
    return exit_ok;
}

int Runner::add_stream(History& history, Files& files, const std::string& name, const std::string& shown, bool& read) {
    CallersLog log(files, CallersLog::default_block_size, env_.line_search);
    if (log.open(current_folder, name) != OpenResult::ok) {
        return log_failure(because(shown, log.error(), "not a regular file"));
    }
    if (const auto error = history.add(log, name, false)) {
        if (log.failed()) {
            return fail(error_row, "Error - Can't read CALLERS.LOG", exit_failure,
                        because(shown, log.error(), "not a gzip file, or cut short"));
        }
        return history_failure(error->reason);
    }
    read = true;
    return exit_ok;
}

// Every log is added in the one transaction of the run; the reports are then the
// history's, all-time or over the window, as the plain run would count those calls.
int Runner::from_history() {
    if (!board_.valid()) {
        return log_failure(because(shown_name("callers.log"), board_error_, "not a regular file"));
    }
    if (!options_.any_report() && !json_ && !html_) {
        return fail(status_row, "Bad command line parameters... Type TAMBRIX [return] for info screen.",
                    exit_bad_usage);
    }
    if (invocation_.logs.empty() && !log_name_.rivals.empty()) {
        return log_failure(shown_name("callers.log") + ": " + rivals_reason(log_name_.rivals));
    }
    const std::vector<std::string> names =
        invocation_.logs.empty() ? std::vector<std::string>{log_name_.name} : invocation_.logs;
    status_message("Scanning for time statistics...       ");
    std::unique_ptr<DatabaseFiles> platform;
    DatabaseFiles* database_files = env_.database_files;
    if (database_files == nullptr) {
        platform = platform_database_files();
        database_files = platform.get();
    }
    History history;
    if (const auto error =
            history.open(database_files, board_.id(), *invocation_.history,
                         in_directory(env_.directory, shown_name(*invocation_.history)), env_.history_wait)) {
        return history_failure(error->reason);
    }
    bool any_read = false;
    for (const std::string& name : names) {
        if (const int status = add_log(history, name, any_read); status != exit_ok) {
            return status;
        }
    }
    if (!any_read && history.was_new()) {
        return log_failure(shown_name(names.back()) + ": no log could be read, and the history holds no call");
    }
    const DateWindow& window = invocation_.window;
    // The days are the JSON's and the page's alone.
    if (const auto error = history.totals(window, json_.has_value() || html_.has_value(), history_)) {
        return history_failure(error->reason);
    }
    if (const auto error = history.commit()) {
        return history_failure(error->reason);
    }
    exact_ = history_.exact;
    add_to(tallies_, exact_,
           {.ansi = options_.GeneralFlag, .bulletin = options_.BulletFlag, .door = options_.DoorFlag});
    window_findings_ = history_.findings;
    days_ = history_.days;
    const auto set = [](const std::optional<WindowDate>& date, int& month, int& day, int& year) {
        if (date) {
            month = date->month;
            day = date->day;
            year = date->year % 100;
        }
    };
    set(history_.first, dates_.bmonth, dates_.bday, dates_.byear);
    set(history_.last, dates_.emonth, dates_.eday, dates_.eyear);
    if (window.given()) {
        dates_ = window_period(window, window_findings_, dates_);
        tell_undated();
    }
    return exit_ok;
}

int Runner::run() {
    show_banner_a_second();
    // The tallies are what --json and --html ask for, with or without a switch.
    if (nothing_asked()) {
        show_usage(screen_);
        return exit_ok;
    }
    if (invocation_.history) {
        if (const int status = from_history(); status != exit_ok) {
            return status;
        }
    } else {
        if (const int status = open_log(); status != exit_ok) {
            return status;
        }
        if (!options_.any_report() && !json_ && !html_) {
            return fail(status_row, "Bad command line parameters... Type TAMBRIX [return] for info screen.",
                        exit_bad_usage);
        }
        if (const int status = count(); status != exit_ok) {
            return status;
        }
    }
    // From the tallies as the pass left them, before any page is drawn.
    json_bytes_ = json_ ? json_text() : std::string();
    plan_outputs();
    screen_.clear();
    if (const int status = write_bulletins(); status != exit_ok) {
        return status;
    }
    // On the live screen's own terminal the JSON and the page would land over the page
    // drawn there: they wait until the live screen has ended, and go below it.
    const auto on_the_terminal = [this](const std::optional<OutputId>& id) {
        return id && (outputs_[*id].way == OutputWay::standard_output || outputs_[*id].way == OutputWay::stream);
    };
    tallies_wait_ = env_.live_screen && !invocation_.quiet && (on_the_terminal(json_) || on_the_terminal(html_));
    return tallies_wait_ ? exit_ok : write_tallies();
}

int Runner::write_tallies() {
    tallies_wait_ = false;
    // Written once no bulletin's temporary file exists any more, so that standard output
    // never gets it in the middle of a replacement: the JSON, then the web page.
    if (json_) {
        if (const int status = write(*json_, json_bytes_); status != exit_ok) {
            return status;
        }
    }
    if (!html_) {
        return exit_ok;
    }
    std::vector<WrittenBulletin> bulletins;
    for (const auto& [name, bytes] : written_) {
        bulletins.push_back({name, bytes});
    }
    return write(*html_, tallies_html({.tallies = exact_,
                                       .days = days_.within(invocation_.window),
                                       .window = invocation_.window,
                                       .undated = window_findings_.undated,
                                       .header = options_.header_text(),
                                       .bulletins = bulletins,
                                       .history = invocation_.history ? &history_ : nullptr}));
}

}  // namespace

int run(std::span<const std::string_view> arguments, RunEnv& env) {
    return run(read_invocation(arguments), env);
}

int run(const Invocation& invocation, RunEnv& env) {
    switch (invocation.action) {
        case Invocation::Action::help:
        case Invocation::Action::version:
            if (env.out != nullptr) {
                *env.out << (invocation.action == Invocation::Action::help
                                 ? help_text()
                                 : version_text(invocation.line_search.value_or(env.line_search)))
                         << std::flush;
            }
            return exit_ok;
        case Invocation::Action::usage_error:
            env.errors << "tambrix: " << invocation.error << '\n' << std::flush;
            return exit_bad_usage;
        case Invocation::Action::run:
            break;
    }
    Options options = parse_command_line(invocation.switches);
    const auto ignored_arguments = options.ignored;
    Display nothing;
    Display& display = invocation.quiet ? nothing : env.display;
    Runner runner(env, invocation, std::move(options), display);
    if (const int refused = runner.start(); refused != exit_ok) {
        return refused;
    }
    for (const std::string& warning : invocation.warnings) {
        env.errors << "tambrix: " << warning << '\n';
    }
    // Named before the log is opened, so that a run that cannot open it still tells of them.
    for (const std::string_view ignored : ignored_arguments) {
        env.errors << "tambrix: ignoring argument '" << printable(ignored) << "'\n";
    }
    env.errors << std::flush;
    if (const int refused = runner.prepare(); refused != exit_ok) {
        return refused;
    }
    const int status = runner.run();
    display.finish(env.screen);
    return status == exit_ok && runner.tallies_wait() ? runner.write_tallies() : status;
}

}  // namespace tambrix
