#include "driver/run.h"

#include <ostream>

#include "driver/banner.h"
#include "driver/command_line.h"
#include "log/callers_log.h"
#include "pages/pages.h"
#include "scan/dates.h"
#include "scan/scans.h"
#include "screen/capture.h"

namespace tambrix {

namespace {

// Each scan's status message stands on the status row; an error that ends the run goes on
// the row below it.
constexpr int status_row = 23;
constexpr int error_row = 24;

class Runner {
public:
    Runner(RunEnv& env, std::span<const std::string_view> arguments)
        : env_(env), screen_(env.screen), arguments_(arguments), log_(env.files) {}

    int run();

private:
    int fail(int row, const char* message, int status);
    int read_failure() { return fail(error_row, "Error - Can't read CALLERS.LOG", exit_failure); }
    void status_message(const char* message);
    // Captures the finished page; anything but exit_ok ends the run with that status.
    int capture(const char* name, int top, int bottom);
    [[nodiscard]] PageHeader page_header() const { return {options_.header_text(), options_.hcount}; }
    [[nodiscard]] std::string path_of(const char* name) const { return env_.directory + "/" + name; }

    RunEnv& env_;
    TextScreen& screen_;
    std::span<const std::string_view> arguments_;
    CallersLog log_;
    Options options_;
    DateRange dates_;
    Tallies tallies_;
};

int Runner::fail(int row, const char* message, int status) {
    screen_.move(1, row);
    screen_.print(message);
    screen_.print("\n");
    env_.errors << "tambrix: " << message << '\n' << std::flush;
    return status;
}

void Runner::status_message(const char* message) {
    screen_.move(1, status_row);
    screen_.print(message);
    screen_.print("\n");
    env_.display.show(screen_);
}

int Runner::capture(const char* name, int top, int bottom) {
    switch (write_screen_to_disk(screen_, env_.files, path_of(name), top, bottom).result) {
        case ReplaceResult::ok:
            env_.display.show(screen_);
            return exit_ok;
        case ReplaceResult::cannot_open:
            return fail(error_row, "Error - Can't open output file", exit_failure);
        case ReplaceResult::cannot_write:
            return fail(error_row, "Error - Can't write output file", exit_failure);
    }
    return exit_failure;
}

int Runner::run() {
    screen_.clear();
    screen_.hide_cursor();
    show_banner(screen_);
    env_.display.show(screen_);
    env_.pause.one_second();
    if (arguments_.empty()) {
        show_usage(screen_);
        return exit_ok;
    }

    if (log_.open(path_of("callers.log").c_str()) != OpenResult::ok) {
        return fail(error_row, "Error - Can't open CALLERS.LOG", exit_failure);
    }
    get_start_date(log_, dates_);
    if (log_.failed()) {
        return read_failure();
    }
    options_ = parse_command_line(arguments_);
    if (!options_.any_report()) {
        return fail(status_row, "Bad command line parameters... Type TAMBRIX [return] for info screen.",
                    exit_bad_usage);
    }

    // One pass counts for every section asked for; each section still shows its own
    // status message and clears the screen at its turn.
    status_message("Scanning for time statistics...       ");
    const ScanSet scans{.ansi = options_.GeneralFlag, .bulletin = options_.BulletFlag, .door = options_.DoorFlag};
    switch (scan_log(log_, tallies_, scans)) {
        case ScanResult::read_error:
            return read_failure();
        case ScanResult::ends_inside_record:
            return fail(error_row, "Error - CALLERS.LOG ends inside a record", exit_failure);
        case ScanResult::ok:
            break;
    }
    // The end of the text is known once the pass has read it all.
    get_end_date(log_, dates_);
    if (log_.failed()) {
        return read_failure();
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
    return exit_ok;
}

}  // namespace

int run(std::span<const std::string_view> arguments, RunEnv& env) {
    Runner runner(env, arguments);
    const int status = runner.run();
    env.display.finish(env.screen);
    return status;
}

}  // namespace tambrix
