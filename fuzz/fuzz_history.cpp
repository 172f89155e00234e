// The history over a log that a board writes in steps: after every run, what the history
// holds is what the plain rules count over the calls seen, each once, in its longest form;
// and a run again over the same logs changes nothing.
//
// Input: byte 0 the number of runs (1 to 8, from its low three bits) and whether each run
// also reads the log as it stood at the run before (bit 3: an older copy), with its CR LF
// turned into LF (bit 4: a text-mode transfer), fed before the log (bit 5) or after it; the
// rest is the text the board writes, seen by the runs at evenly spaced lengths, the last run
// seeing all of it. The board only appends, so the longest form of each call is its form in
// the last log a run read, and every record of it counts on its own, byte-identical ones as
// often as the log holds them. None of the manual's limits applies: every log here begins
// with the same first record and no record changes once written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "log/callers_log.h"
#include "scan/rules.h"
#include "screen/display.h"
#include "screen/text_screen.h"
#include "system/files.h"
#include "system/pause.h"
#include "tally_counts.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_history: %s\n", what);
    std::abort();
}

class NoPause final : public tambrix::Pause {
public:
    void one_second() override {}
};

// A folder of its own for the process, emptied for each input.
const std::string& folder() {
    static const std::string path = [] {
        // In memory where there is a file system there: SQLite syncs every run.
        char name[] = "/dev/shm/fuzz_history.XXXXXX";
        if (::mkdtemp(name) != nullptr) {
            return std::string(name);
        }
        std::strcpy(name, "/tmp/fuzz_history.XXXXXX");
        if (::mkdtemp(name) == nullptr) {
            fault("no temporary folder");
        }
        return std::string(name);
    }();
    return path;
}

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(folder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The counts of the plain rules over each record of the log at `name` on its own.
std::vector<std::uint64_t> counted_plainly(tambrix::Files& files, const std::string& name) {
    tambrix::CallersLog log(files);
    if (log.open(tambrix::current_folder, folder() + "/" + name) != tambrix::OpenResult::ok) {
        fault("the log does not open");
    }
    tambrix::Tallies tallies;
    auto scan = std::make_unique<tambrix::TimeScan>(tallies);
    tambrix::Records records;
    tambrix::Line line;
    while (log.read_line(line)) {
        if (!records.expects_connection() && tambrix::is_record_header(line)) {
            scan = std::make_unique<tambrix::TimeScan>(tallies);
        }
        records.take(line);
        scan->feed(line);
        tambrix::count_ansi(line, tallies);
        tambrix::count_bulletin(line, tallies);
        tambrix::count_door(line, tallies);
    }
    return tambrix::test::tally_counts(tallies);
}

// A run of the program over the board's folder, with the JSON on `out`.
std::string run_over(tambrix::Files& files, const std::vector<std::string>& arguments) {
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    tambrix::TextScreen screen;
    tambrix::Display display;
    NoPause pause;
    std::ostringstream errors;
    std::ostringstream out;
    tambrix::RunEnv env{.screen = screen,
                        .files = files,
                        .display = display,
                        .pause = pause,
                        .errors = errors,
                        .directory = folder(),
                        .out = &out};
    if (tambrix::run(views, env) != 0) {
        std::fprintf(stderr, "%s", errors.str().c_str());
        fault("a run over a log that only grew failed");
    }
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int runs = 1 + (data[0] & 0x07);
    const bool older_fed = (data[0] & 0x08) != 0;
    const bool older_transferred = (data[0] & 0x10) != 0;
    const bool older_first = (data[0] & 0x20) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::remove((folder() + "/history.db").c_str());
    std::remove((folder() + "/history.db-journal").c_str());
    const std::unique_ptr<tambrix::Files> files = tambrix::platform_files();
    std::vector<std::string> arguments{"-q", "--history", "history.db", "--json", "-", "--log", "callers.log"};
    if (older_fed) {
        arguments.insert(older_first ? arguments.end() - 2 : arguments.end(), {"--log", "callers.log.1"});
    }
    std::size_t older = 0;
    std::string json;
    for (int run = 1; run <= runs; ++run) {
        const std::size_t length = text.size() * static_cast<std::size_t>(run) / static_cast<std::size_t>(runs);
        write_file("callers.log", text.substr(0, length));
        std::string copy(text.substr(0, older));
        if (older_transferred) {
            for (std::size_t at = copy.find("\r\n"); at != std::string::npos; at = copy.find("\r\n", at)) {
                copy.erase(at, 1);
            }
        }
        write_file("callers.log.1", copy);
        json = run_over(*files, arguments);
        const std::vector<std::uint64_t> held = tambrix::test::json_counts(json);
        const std::vector<std::uint64_t> plain = counted_plainly(*files, "callers.log");
        if (held != plain) {
            std::fprintf(stderr, "run %d of %d, %zu of %zu bytes, older copy %zu bytes%s%s\n", run, runs, length,
                         text.size(), older, older_fed ? (older_first ? " fed first" : " fed after") : "",
                         older_transferred ? ", LF only" : "");
            for (std::size_t i = 0; i < held.size() && i < plain.size(); ++i) {
                if (held[i] != plain[i]) {
                    std::fprintf(stderr, "  count %zu: history %llu, plain %llu\n", i,
                                 static_cast<unsigned long long>(held[i]), static_cast<unsigned long long>(plain[i]));
                }
            }
            fault("the history holds other counts than the plain rules over each call once");
        }
        older = length;
    }
    if (run_over(*files, arguments) != json) {
        fault("a run again over the same logs changed the history");
    }
    return 0;
}
