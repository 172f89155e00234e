#include "driver/run.h"

#include <functional>
#include <map>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/dos_names.h"
#include "driver/outputs.h"
#include "driver/tallies_html.h"
#include "driver/tallies_json.h"
#include "log/callers_log.h"
#include "pages/pages.h"
#include "scan/dates.h"
#include "scan/days.h"
#include "scan/scans.h"
#include "screen/capture.h"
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

// The bulletins in the order the run makes them, each with its switch.
struct Bulletin {
    const char* name;
    const char* switch_name;
    bool Options::*flag;
};
constexpr Bulletin bulletins[] = {
    {"time.bul", "/T", &Options::TimeFlag},
    {"general.bul", "/G", &Options::GeneralFlag},
    {"bullet.bul", "/B", &Options::BulletFlag},
    {"door.bul", "/D", &Options::DoorFlag},
};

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
          log_(env.files, CallersLog::default_block_size, env.line_search),
          options_(std::move(options)) {}

    // What comes before the banner: the board's folder opened, and a command line whose
    // outputs are one file refused. Anything but exit_ok ends the run with that status.
    int prepare();
    int run();

private:
    // The screen shows the message alone, as it always has; standard error adds `reason`.
    int fail(int row, const char* message, int status, const std::string& reason = {});
    int read_failure() {
        return fail(error_row, "Error - Can't read CALLERS.LOG", exit_failure,
                    because(shown_name(log_name_.name), log_.error(), "the read failed"));
    }
    // The name `name` goes by in `folder` (dos_names.h): itself unless nothing stands under
    // it.
    [[nodiscard]] DosName name_in(FolderId folder, const char* name);
    // The end of a file's replacement: anything but exit_ok ends the run with that status.
    int replaced(const Replacement& replacement, std::string_view shown);
    void status_message(const char* message);
    // Captures the finished page; anything but exit_ok ends the run with that status.
    int capture(const char* name, int top, int bottom);
    [[nodiscard]] PageHeader page_header() const { return {options_.header_text(), options_.hcount}; }
    // A file's name as the user would give it, from where the program was started.
    [[nodiscard]] std::string shown_name(std::string_view name) const;
    // --json and --html, output `index` of outputs(): written as the plan says.
    int write_tallies(std::size_t index, const std::string& name, const std::string& text);
    // A file the run writes, as taken from the board's folder: in the output folder if any.
    [[nodiscard]] std::string output_name(std::string_view name) const {
        return invocation_.output_dir ? in_directory(*invocation_.output_dir, name) : std::string(name);
    }
    // Where the run writes its files: the output folder, or the board's.
    [[nodiscard]] FolderId output_folder() const { return invocation_.output_dir ? output_.id() : board_.id(); }
    // A replacement in the output folder; one that could not be opened fails as the name in
    // it would.
    Replacement replace_output(const std::string& name, std::string_view bytes);
    [[nodiscard]] LookUp look_up_output(const std::string& name);
    // The bulletins asked for, the JSON and the web page, in the order they are written,
    // looked up now.
    [[nodiscard]] std::vector<Output> outputs();
    // The end of the write of output `index` (as outputs() counts them): anything but exit_ok ends the run.
    int written(const Replacement& replacement, std::size_t index, std::string_view name);
    void open_board();

    RunEnv& env_;
    const Invocation& invocation_;
    Display& display_;
    TextScreen& screen_;
    CallersLog log_;
    // The log's name in the board's folder, and each bulletin's in the folder it is written
    // in, as last looked up.
    DosName log_name_{.name = "callers.log", .rivals = {}};
    std::map<std::string, DosName, std::less<>> bulletin_names_;
    // The folder of -C, or where the run started, held for the whole run: every name of the
    // run is taken from it. Invalid when it could not be opened, for `board_error_`.
    Folder board_;
    SystemError board_error_;
    // The folder of -o, taken from the board's and held as it is: the bulletins and the
    // relative --json and --html files go there. Invalid without -o, or when it could not be
    // opened, for `output_error_`.
    Folder output_;
    SystemError output_error_;
    // The log as it was opened, and each output the run has made: no output may replace
    // them. Beside each, how messages name it ("" for the log).
    std::vector<FileIdentity> keep_;
    std::vector<std::string> kept_names_;
    OutputPlan plan_;
    Options options_;
    DateRange dates_;
    Tallies tallies_;
    ExactTallies exact_;
    // What each bulletin of the run holds, in the order written, for the web page.
    std::vector<std::pair<const char*, std::string>> written_;
    WindowFindings window_findings_;
    // The tallies day by day, counted for --json and --html alone.
    DayTallies days_;
};

std::string Runner::shown_name(std::string_view name) const {
    return invocation_.directory && !name.empty() ? in_directory(*invocation_.directory, name) : std::string(name);
}

// Each -C from where the one before it led, as make -C takes them: no step adds to the
// length of a path, and none is taken again by name once the folder is held.
void Runner::open_board() {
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
    if (board_.valid() && invocation_.output_dir && !invocation_.output_dir->empty()) {
        const OpenedFolder output = env_.files.open_folder(board_.id(), *invocation_.output_dir);
        output_ = Folder(env_.files, output.folder);
        output_error_ = output.error;
    }
}

DosName Runner::name_in(FolderId folder, const char* name) {
    if (folder != no_folder) {
        const LookUp found = env_.files.look_up(folder, name);
        if (!found.failed && found.kind == FileKind::missing) {
            return dos_name(name, env_.files.names_in_folder(folder));
        }
    }
    return {.name = name, .rivals = {}};
}

LookUp Runner::look_up_output(const std::string& name) {
    if (output_folder() == no_folder) {
        return {.kind = FileKind::missing, .identity = {}, .failed = true, .error = output_error_};
    }
    return env_.files.look_up(output_folder(), name);
}

Replacement Runner::replace_output(const std::string& name, std::string_view bytes) {
    if (output_folder() == no_folder) {
        return {ReplaceResult::cannot_open, output_error_};
    }
    return env_.files.replace(output_folder(), name, bytes, keep_);
}

std::vector<Output> Runner::outputs() {
    std::vector<Output> list;
    for (const Bulletin& bulletin : bulletins) {
        if (options_.*bulletin.flag) {
            // The board reads the bulletin under the name it already has: a second name
            // beside it would never be shown.
            const DosName& found = bulletin_names_[bulletin.name] = name_in(output_folder(), bulletin.name);
            list.push_back({.name = found.name,
                            .asked_by = bulletin.switch_name,
                            .may_stream = false,
                            .standard_output = false,
                            .found = look_up_output(found.name)});
        }
    }
    const std::pair<const std::optional<std::string>*, const char*> tallies[] = {{&invocation_.json, "--json"},
                                                                                 {&invocation_.html, "--html"}};
    for (const auto& [target, option] : tallies) {
        if (!*target) {
            continue;
        }
        const std::string& name = **target;
        const bool standard = name == "-";
        list.push_back({.name = name,
                        .asked_by = option,
                        .may_stream = true,
                        .standard_output = standard,
                        .found = standard ? LookUp{} : look_up_output(name)});
    }
    return list;
}

int Runner::prepare() {
    open_board();
    if (board_.valid()) {
        log_name_ = name_in(board_.id(), "callers.log");
    }
    if (!board_.valid() || (invocation_.switches.empty() && !invocation_.json && !invocation_.html)) {
        return exit_ok;
    }
    const std::vector<Output> list = outputs();
    // The log as it stands: outputs that are it are refused at their turn, not as a pair.
    const LookUp log = env_.files.look_up(board_.id(), log_name_.name);
    const bool log_found = !log.failed && log.kind == FileKind::regular;
    const OutputPlan plan = plan_outputs(list, {.log = log_found ? std::optional(log.identity) : std::nullopt,
                                                .standard_output = env_.out_file,
                                                .standard_error = env_.err_file});
    if (!plan.same_file) {
        return exit_ok;
    }
    const Output& first = list[plan.same_file->first];
    const Output& second = list[plan.same_file->second];
    env_.errors << "tambrix: " << printable(first.asked_by) << " and " << printable(second.asked_by)
                << " would write one file ('" << printable(shown_name(output_name(first.name))) << "' and '"
                << printable(shown_name(output_name(second.name))) << "'); give each its own\n"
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

int Runner::replaced(const Replacement& replacement, std::string_view shown) {
    switch (replacement.result) {
        case ReplaceResult::ok:
            return exit_ok;
        case ReplaceResult::cannot_open:
            return fail(error_row, "Error - Can't open output file", exit_failure,
                        because(shown, replacement.error, "not a regular file"));
        case ReplaceResult::cannot_write:
            return fail(error_row, "Error - Can't write output file", exit_failure,
                        because(shown, replacement.error, "nothing could be written"));
        case ReplaceResult::kept:
            return fail(error_row, "Error - Can't open output file", exit_failure,
                        std::string(shown) + ": is the callers log");
    }
    return exit_failure;
}

void Runner::status_message(const char* message) {
    screen_.move(1, status_row);
    screen_.print(message);
    screen_.print("\n");
    display_.show(screen_);
}

int Runner::written(const Replacement& replacement, std::size_t index, std::string_view name) {
    const std::string shown = shown_name(name);
    if (plan_.ways[index] == OutputWay::is_the_log) {
        return fail(error_row, "Error - Can't open output file", exit_failure, shown + ": is the callers log");
    }
    if (replacement.result == ReplaceResult::kept) {
        const std::string& other = kept_names_[replacement.kept];
        return fail(error_row, "Error - Can't open output file", exit_failure,
                    shown + (other.empty() ? ": is the callers log" : ": is " + other + ", written by this run"));
    }
    // What this run made is kept from then on too: a name that reaches it by a way the
    // look-up before the run could not see is refused, not written over.
    if (replacement.result == ReplaceResult::ok && replacement.made) {
        keep_.push_back(*replacement.made);
        kept_names_.push_back(shown);
    }
    if (replacement.owner_not_kept) {
        const std::string reason = reason_of(*replacement.owner_not_kept);
        env_.errors << "tambrix: " << printable(shown) << ": written without the old file's owner and group ("
                    << printable(reason) << ")\n"
                    << std::flush;
    }
    return replaced(replacement, shown);
}

int Runner::capture(const char* name, int top, int bottom) {
    if (invocation_.html) {
        written_.emplace_back(name, capture_rows(screen_, top, bottom));
    }
    std::size_t index = 0;
    for (const Bulletin& bulletin : bulletins) {
        if (std::string_view(bulletin.name) == name) {
            break;
        }
        index += options_.*bulletin.flag ? 1 : 0;
    }
    const auto entry = bulletin_names_.find(std::string_view(name));
    const DosName found = entry != bulletin_names_.end() ? entry->second : DosName{.name = name, .rivals = {}};
    if (!found.rivals.empty()) {
        return fail(error_row, "Error - Can't open output file", exit_failure,
                    shown_name(output_name(name)) + ": " + rivals_reason(found.rivals));
    }
    const Replacement replacement = plan_.ways[index] == OutputWay::is_the_log
                                        ? Replacement{}
                                        : replace_output(found.name, capture_rows(screen_, top, bottom));
    const int status = written(replacement, index, output_name(found.name));
    if (status == exit_ok) {
        display_.show(screen_);
    }
    return status;
}

int Runner::run() {
    screen_.clear();
    screen_.hide_cursor();
    show_banner(screen_);
    display_.show(screen_);
    env_.pause.one_second();
    // The tallies are what --json and --html ask for, with or without a switch.
    const bool json = invocation_.json.has_value();
    const bool html = invocation_.html.has_value();
    if (invocation_.switches.empty() && !json && !html) {
        show_usage(screen_);
        return exit_ok;
    }

    // An empty directory name leads nowhere, as it would for chdir.
    if (invocation_.directory && invocation_.directory->empty()) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure, "'': no such directory");
    }
    if (invocation_.output_dir && invocation_.output_dir->empty()) {
        return fail(error_row, "Error - Can't open output file", exit_failure, "'': no such directory");
    }
    if (!board_.valid()) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure,
                    because(shown_name("callers.log"), board_error_, "not a regular file"));
    }
    if (!log_name_.rivals.empty()) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure,
                    shown_name("callers.log") + ": " + rivals_reason(log_name_.rivals));
    }
    if (log_.open(board_.id(), log_name_.name) != OpenResult::ok) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure,
                    because(shown_name(log_name_.name), log_.error(), "not a regular file"));
    }
    if (log_.identity()) {
        keep_.push_back(*log_.identity());
        kept_names_.emplace_back();
    }
    get_start_date(log_, dates_);
    if (log_.failed()) {
        return read_failure();
    }
    if (!options_.any_report() && !json && !html) {
        return fail(status_row, "Bad command line parameters... Type TAMBRIX [return] for info screen.",
                    exit_bad_usage);
    }

    // One pass counts for every section asked for; each section still shows its own
    // status message and clears the screen at its turn.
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
        if (window_findings_.undated != 0) {
            env_.errors << "tambrix: " << window_findings_.undated
                        << (window_findings_.undated == 1 ? " record has" : " records have")
                        << " no date that can be read and " << (window_findings_.undated == 1 ? "is" : "are")
                        << " left out\n"
                        << std::flush;
        }
    }
    // Days cost a pass of their own, which a run of bulletins alone does not make. The log
    // read well once already: a fault now is a fault like any other read's.
    if ((json || html) && count_days(log_, days_) == ScanResult::read_error) {
        return read_failure();
    }
    const std::span<const DayTally> days_shown = days_.within(window);
    // From the tallies as the pass left them, before any page is drawn.
    std::string json_text;
    if (json) {
        json_text = window.given() ? tallies_json(exact_, dates_, days_shown, window, window_findings_.undated)
                                   : tallies_json(exact_, dates_, days_shown);
    }
    // Looked up again now that the log is open: a name that leads to it is refused at its
    // turn, and a replacement checks once more as it makes its file.
    plan_ = plan_outputs(outputs(),
                         {.log = log_.identity(), .standard_output = env_.out_file, .standard_error = env_.err_file});
    screen_.clear();

    // The time page is drawn on the screen its scan cleared; each later section shows its
    // own scan's status message and clears the screen at its turn, though the one pass has
    // counted for all of them already.
    struct Section {
        bool flag;
        const char* status;
        void (*draw)(TextScreen&, const Tallies&, const DateRange&, PageHeader);
        const char* bulletin;
        int top;
        int bottom;
    };
    const Section sections[] = {
        {options_.TimeFlag, nullptr, draw_time_page, "time.bul", chart_top, chart_bottom},
        {options_.GeneralFlag, "Scanning for general statistics...       ", draw_general_page, "general.bul",
         general_top, general_bottom},
        {options_.BulletFlag, "Scanning for bulletin statistics...       ", draw_bulletin_page, "bullet.bul", chart_top,
         chart_bottom},
        {options_.DoorFlag, "Scanning for door statistics...       ", draw_door_page, "door.bul", chart_top,
         chart_bottom},
    };
    for (const Section& section : sections) {
        if (!section.flag) {
            continue;
        }
        if (section.status != nullptr) {
            status_message(section.status);
            screen_.clear();
        }
        section.draw(screen_, tallies_, dates_, page_header());
        if (const int status = capture(section.bulletin, section.top, section.bottom); status != exit_ok) {
            return status;
        }
    }
    // The JSON, then the web page, each the output after the bulletins in that order.
    std::size_t index = plan_.ways.size() - (json ? 1 : 0) - (html ? 1 : 0);
    if (json) {
        if (const int status = write_tallies(index++, *invocation_.json, json_text); status != exit_ok) {
            return status;
        }
    }
    if (!html) {
        return exit_ok;
    }
    std::vector<WrittenBulletin> bulletins_written;
    for (const auto& [name, bytes] : written_) {
        bulletins_written.push_back({name, bytes});
    }
    return write_tallies(index, *invocation_.html,
                         tallies_html(exact_, dates_, options_.header_text(), bulletins_written));
}

// Written once no bulletin's temporary file exists any more, so that standard output never
// gets it in the middle of a replacement.
int Runner::write_tallies(std::size_t index, const std::string& name, const std::string& text) {
    switch (plan_.ways[index]) {
        case OutputWay::standard_output:
            if (env_.out != nullptr) {
                *env_.out << text << std::flush;
                env_.data_on_out = true;
            }
            return exit_ok;
        case OutputWay::standard_error:
            env_.errors << text << std::flush;
            return exit_ok;
        case OutputWay::stream:
            return written(env_.files.stream(output_folder(), name, text), index, output_name(name));
        case OutputWay::is_the_log:
            return written({}, index, output_name(name));
        case OutputWay::replace:
            break;
    }
    return written(replace_output(name, text), index, output_name(name));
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
                *env.out << (invocation.action == Invocation::Action::help ? help_text() : version_text())
                         << std::flush;
            }
            return exit_ok;
        case Invocation::Action::usage_error:
            env.errors << "tambrix: " << invocation.error << '\n' << std::flush;
            return exit_bad_usage;
        case Invocation::Action::run:
            break;
    }
    for (const std::string& warning : invocation.warnings) {
        env.errors << "tambrix: " << warning << '\n';
    }
    // Named before the log is opened, so that a run that cannot open it still tells of them.
    Options options = parse_command_line(invocation.switches);
    for (const std::string_view ignored : options.ignored) {
        env.errors << "tambrix: ignoring argument '" << printable(ignored) << "'\n";
    }
    env.errors << std::flush;
    Display nothing;
    Display& display = invocation.quiet ? nothing : env.display;
    Runner runner(env, invocation, std::move(options), display);
    if (const int refused = runner.prepare(); refused != exit_ok) {
        return refused;
    }
    const int status = runner.run();
    display.finish(env.screen);
    return status;
}

}  // namespace tambrix
