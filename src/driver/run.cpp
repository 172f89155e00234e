#include "driver/run.h"

#include <ostream>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "driver/command_line.h"
#include "driver/tallies_html.h"
#include "driver/tallies_json.h"
#include "log/callers_log.h"
#include "pages/pages.h"
#include "scan/dates.h"
#include "scan/scans.h"
#include "screen/capture.h"
#include "system/error.h"

namespace tambrix {

namespace {

// The part of an error line that only standard error gets: the file as the user would name
// it, and why the system refused it; `otherwise` where the system gave no reason.
std::string because(std::string_view file, SystemError error, const char* otherwise) {
    const std::string reason = reason_of(error);
    return std::string(file) + ": " + (reason.empty() ? otherwise : reason);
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
          log_(env.files, CallersLog::default_block_size, env.line_search),
          options_(std::move(options)) {}

    int run();

private:
    // The screen shows the message alone, as it always has; standard error adds `reason`.
    int fail(int row, const char* message, int status, const std::string& reason = {});
    int read_failure() {
        return fail(error_row, "Error - Can't read CALLERS.LOG", exit_failure,
                    because(shown_name("callers.log"), log_.error(), "the read failed"));
    }
    // The end of a file's replacement: anything but exit_ok ends the run with that status.
    int replaced(const Replacement& replacement, std::string_view shown);
    void status_message(const char* message);
    // Captures the finished page; anything but exit_ok ends the run with that status.
    int capture(const char* name, int top, int bottom);
    [[nodiscard]] PageHeader page_header() const { return {options_.header_text(), options_.hcount}; }
    // A file's name as the user would give it, from where the program was started.
    [[nodiscard]] std::string shown_name(std::string_view name) const;
    [[nodiscard]] std::string path_of(std::string_view name) const {
        return in_directory(env_.directory, shown_name(name));
    }
    // --json and --html: `-` is standard output, anything else a file replaced whole.
    int write_tallies(const std::string& target, const std::string& text);
    // A file the run writes, as taken from the directory: in the output directory if any.
    [[nodiscard]] std::string output_name(std::string_view name) const {
        return invocation_.output_dir ? in_directory(*invocation_.output_dir, name) : std::string(name);
    }

    RunEnv& env_;
    const Invocation& invocation_;
    Display& display_;
    TextScreen& screen_;
    CallersLog log_;
    Options options_;
    DateRange dates_;
    Tallies tallies_;
    ExactTallies exact_;
    // What each bulletin of the run holds, in the order written, for the web page.
    std::vector<std::pair<const char*, std::string>> written_;
    WindowFindings window_findings_;
};

std::string Runner::shown_name(std::string_view name) const {
    return invocation_.directory ? in_directory(*invocation_.directory, name) : std::string(name);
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
    }
    return exit_failure;
}

void Runner::status_message(const char* message) {
    screen_.move(1, status_row);
    screen_.print(message);
    screen_.print("\n");
    display_.show(screen_);
}

int Runner::capture(const char* name, int top, int bottom) {
    if (invocation_.html) {
        written_.emplace_back(name, capture_rows(screen_, top, bottom));
    }
    const std::string file = output_name(name);
    const int status =
        replaced(write_screen_to_disk(screen_, env_.files, path_of(file), top, bottom), shown_name(file));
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
    if (log_.open(path_of("callers.log").c_str()) != OpenResult::ok) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure,
                    because(shown_name("callers.log"), log_.error(), "not a regular file"));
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
                        shown_name("callers.log") + ": its last record has no connection line");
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
    // From the tallies as the pass left them, before any page is drawn.
    std::string json_text;
    if (json) {
        json_text = window.given() ? tallies_json(exact_, dates_, window, window_findings_.undated)
                                   : tallies_json(exact_, dates_);
    }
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
    if (json) {
        if (const int status = write_tallies(*invocation_.json, json_text); status != exit_ok) {
            return status;
        }
    }
    if (!html) {
        return exit_ok;
    }
    std::vector<WrittenBulletin> bulletins;
    for (const auto& [name, bytes] : written_) {
        bulletins.push_back({name, bytes});
    }
    return write_tallies(*invocation_.html, tallies_html(exact_, dates_, options_.header_text(), bulletins));
}

// Written once no bulletin's temporary file exists any more, so that standard output never
// gets it in the middle of a replacement.
int Runner::write_tallies(const std::string& target, const std::string& text) {
    if (target == "-") {
        if (env_.out != nullptr) {
            *env_.out << text << std::flush;
        }
        return exit_ok;
    }
    const std::string file = output_name(target);
    return replaced(env_.files.replace(path_of(file), text), shown_name(file));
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
    const int status = runner.run();
    display.finish(env.screen);
    return status;
}

}  // namespace tambrix
