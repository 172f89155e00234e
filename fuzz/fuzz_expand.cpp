// Big logs from small inputs: a head and a record template from the input, the template
// repeated a number of times the input gives, up to 2 MiB, so that runs cross the reader's
// block edges many times and counts pass 32767.
//
// Input: byte 0 bits 0-3 the reports asked for (/T /G /B /D), bit 4 the wide line search
// (else the portable one); bytes 1-2 the number of copies, little-endian, plus one; byte 3
// the reader's block size for the scan (its value * 64 + 1, the usual size for 0xFF);
// byte 4 the length of the head; then the head, then the template. The template always
// ends in a line feed and holds no Ctrl-Z, so that every copy after the first is read alike.
//
// The pass over head + template x N must count what head + template x 1 to 4 say it must: a
// copy read while a record header waits for its connection line counts otherwise than one
// that is not, and the first copy also goes on from whatever line the head left open, so
// from the second copy on what one more copy adds repeats every second copy. The whole run must
// end as the pass does, with every bulletin 80 bytes a row, and the general bulletin must
// show that many callers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "log/callers_log.h"
#include "memory_files.h"
#include "no_pause.h"
#include "scan/scans.h"
#include "screen/display.h"
#include "screen/text_screen.h"

namespace {

using tambrix::Tallies;

constexpr std::size_t most_bytes = std::size_t{2} << 20;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_expand: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

struct Pass {
    tambrix::ScanResult result = tambrix::ScanResult::ok;
    Tallies tallies;
};

Pass scan(const std::string& log, std::size_t block_size, tambrix::LineSearch search) {
    tambrix::test::MemoryFiles files;
    files.put("callers.log", log);
    tambrix::CallersLog reader(files, block_size, search);
    check(reader.open("callers.log") == tambrix::OpenResult::ok, "the log did not open");
    Pass pass;
    pass.result = tambrix::scan_log(reader, pass.tallies, {.ansi = true, .bulletin = true, .door = true});
    return pass;
}

// A counter over `copies` copies from its value over 1 to 4: from the second copy on, the
// third and the fourth copy's additions, taken in turn.
long long extrapolated(const std::array<int, 4>& small, std::size_t copies) {
    if (copies == 1) {
        return small[0];
    }
    const auto more = static_cast<long long>(copies - 2);
    return small[1] + (more + 1) / 2 * (small[2] - small[1]) + more / 2 * (small[3] - small[2]);
}

// One counter of the pass over many copies, against the passes over one to four.
template <typename Counter>
void check_counter(const Pass& big, const std::array<Pass, 4>& small, std::size_t copies, Counter counter,
                   const char* what) {
    const std::array<int, 4> values = {counter(small[0].tallies), counter(small[1].tallies), counter(small[2].tallies),
                                       counter(small[3].tallies)};
    check(counter(big.tallies) == extrapolated(values, copies), what);
}

// Every counter of an array of them.
template <std::size_t n>
void check_counters(const Pass& big, const std::array<Pass, 4>& small, std::size_t copies,
                    std::array<int, n> Tallies::*counters, const char* what) {
    for (std::size_t i = 0; i < n; ++i) {
        check_counter(
            big, small, copies, [counters, i](const Tallies& tallies) { return (tallies.*counters)[i]; }, what);
    }
}

std::string expanded(std::string_view head, std::string_view record, std::size_t copies) {
    std::string log(head);
    log.reserve(head.size() + record.size() * copies);
    for (std::size_t i = 0; i < copies; ++i) {
        log += record;
    }
    return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const std::uint8_t reports = data[0] & 0x0F;
    const tambrix::LineSearch search =
        (data[0] & 0x10) != 0 ? tambrix::LineSearch::wide : tambrix::LineSearch::portable;
    const std::size_t asked_copies = std::size_t{data[1]} + (std::size_t{data[2]} << 8U) + 1;
    const std::size_t block_size =
        data[3] == 0xFF ? tambrix::CallersLog::default_block_size : std::size_t{data[3]} * 64 + 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string_view head = rest.substr(0, std::min<std::size_t>(data[4], rest.size()));
    rest.remove_prefix(head.size());
    std::string record(rest);
    std::replace(record.begin(), record.end(), tambrix::CallersLog::ctrl_z, ' ');
    if (record.empty() || record.back() != '\n') {
        record += '\n';
    }
    const std::size_t copies = std::max<std::size_t>(1, std::min(asked_copies, most_bytes / record.size()));

    std::array<Pass, 4> small;
    for (std::size_t i = 0; i < small.size(); ++i) {
        small[i] = scan(expanded(head, record, i + 1), tambrix::CallersLog::default_block_size, search);
    }
    const std::string log = expanded(head, record, copies);
    const Pass big = scan(log, block_size, search);
    const std::size_t alike = copies == 1 ? 0 : copies % 2 == 0 ? 1 : 2;
    check(big.result == small[alike].result, "the pass over many copies ended otherwise");
    if (big.result == tambrix::ScanResult::ok) {
        check_counter(
            big, small, copies, [](const Tallies& t) { return t.totalCallers; }, "callers miscounted");
        check_counter(
            big, small, copies, [](const Tallies& t) { return t.ansicount; }, "ANSI lines miscounted");
        check_counters(big, small, copies, &Tallies::timetally, "hours miscounted");
        check_counters(big, small, copies, &Tallies::nodetally, "nodes miscounted");
        check_counters(big, small, copies, &Tallies::baudtally, "rates miscounted");
        check_counters(big, small, copies, &Tallies::bull, "bulletins miscounted");
        check_counters(big, small, copies, &Tallies::doortally, "doors miscounted");
        check(big.tallies.biggestbull == small[std::min<std::size_t>(copies, 3) - 1].tallies.biggestbull,
              "wrong biggest bulletin");
    }

    // The whole run over the big log.
    tambrix::test::MemoryFiles files;
    files.make_directory("/bbs");
    files.put("/bbs/callers.log", log);
    std::vector<std::string_view> arguments;
    constexpr std::array<std::string_view, 4> switches = {"/T", "/G", "/B", "/D"};
    for (std::size_t i = 0; i < switches.size(); ++i) {
        if ((reports & (1U << i)) != 0) {
            arguments.push_back(switches[i]);
        }
    }
    if (arguments.empty()) {
        arguments.push_back("/G");
    }
    tambrix::TextScreen screen;
    tambrix::Display display;
    tambrix::test::NoPause pause;
    std::ostringstream errors;
    tambrix::RunEnv env{
        .screen = screen, .files = files, .display = display, .pause = pause, .errors = errors, .directory = "/bbs"};
    env.line_search = search;
    const int status = tambrix::run(arguments, env);
    check(status == (big.result == tambrix::ScanResult::ok ? 0 : 1), "the run ended otherwise than its pass");
    check(files.open_descriptors() == 0, "a descriptor was left open");
    if (status != 0) {
        return 0;
    }
    constexpr std::array<std::pair<const char*, std::size_t>, 4> bulletins = {
        {{"/bbs/time.bul", 20}, {"/bbs/general.bul", 18}, {"/bbs/bullet.bul", 20}, {"/bbs/door.bul", 20}}};
    for (const auto& [name, rows] : bulletins) {
        const std::string* bytes = files.contents(name);
        if (bytes == nullptr) {
            continue;
        }
        check(bytes->size() == 80 * rows, "a bulletin is not 80 bytes a row");
        for (std::size_t row = 0; row < rows; ++row) {
            check((*bytes)[80 * row + 78] == '\r' && (*bytes)[80 * row + 79] == '\n', "a row does not end in CR LF");
        }
    }
    if (const std::string* general = files.contents("/bbs/general.bul")) {
        char line[64];
        std::snprintf(line, sizeof line, " %5d Callers logged onto the board", big.tallies.totalCallers);
        check(general->find(line) != std::string::npos, "the general bulletin shows another number of callers");
    }
    return 0;
}
