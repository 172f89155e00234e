// Console control events against what holds them off, without a console to send one: the
// handler's own code runs on a thread of its own, as the system starts it. The handler keeps
// the hold for good once it has it, so each scenario runs in a child, this executable again,
// which reports what it saw in lines on its output.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness_windows.h"
#include "system/console_events_windows.h"
#include "system/ending_signals.h"
#include "system/files_windows.h"
#include "system/unicode_windows.h"

namespace tambrix {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Names the scenario a child runs; in any other run the child tests return at once.
constexpr const wchar_t* scenario_variable = L"TAMBRIX_ENDING_EVENT_SCENARIO";

// Long enough for the handler's thread to have run to its end, had nothing held it.
constexpr auto a_while = 200ms;

constexpr const char* waited = "child: the event waited while the hold lived";
constexpr const char* not_handled = "child: the event was left to the system's handler";
constexpr const char* nothing_again = "child: nothing held started again after the event";
constexpr const char* mid_replacement = "child: the event came while the temporary file existed";
constexpr const char* whole = "child: the bulletin was whole and alone when the event went on";

bool scenario_is(const wchar_t* name) {
    wchar_t value[32] = {};
    const DWORD length = GetEnvironmentVariableW(scenario_variable, value, 32);
    return length > 0 && length < 32 && std::wstring(value) == name;
}

// One line each; the parent looks for them without their line ends, which the C runtime
// writes as CR LF.
void report(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::future<bool> console_event(DWORD event) {
    return std::async(std::launch::async, [event] { return end_on_console_event(event); });
}

TEST(WindowsEndingEventChild, Hold) {
    if (!scenario_is(L"hold")) {
        return;
    }
    std::future<bool> answer;
    {
        const HoldEndingSignals hold;
        answer = console_event(CTRL_C_EVENT);
        if (answer.wait_for(a_while) == std::future_status::timeout) {
            report(waited);
        }
    }
    if (!answer.get()) {
        report(not_handled);
    }
    // The handler's hold is for good: what would hold next waits until the process is gone.
    auto started = std::make_shared<std::atomic<bool>>(false);
    std::thread([started] {
        const HoldEndingSignals hold;
        started->store(true);
    }).detach();
    std::this_thread::sleep_for(a_while);
    if (!started->load()) {
        report(nothing_again);
    }
}

// The event comes in the middle of the write, when the temporary file is there.
// (Not MemoryFiles, which stands in for POSIX calls: these are Windows' own.)
class EventDuringTheWrite final : public WindowsFiles {
public:
    explicit EventDuringTheWrite(const TempDir& dir) : dir_(dir) {}

    BOOL write_file(HANDLE file, const void* data, DWORD size, DWORD& wrote) override {
        if (!answer.valid()) {
            answer = console_event(CTRL_CLOSE_EVENT);
            if (answer.wait_for(a_while) == std::future_status::timeout && dir_.entries().size() == 2) {
                report(mid_replacement);
            }
        }
        return WindowsFiles::write_file(file, data, size, wrote);
    }

    std::future<bool> answer;

private:
    const TempDir& dir_;
};

TEST(WindowsEndingEventChild, Replacement) {
    if (!scenario_is(L"replacement")) {
        return;
    }
    TempDir dir;
    dir.write("general.bul", "old\r\n");
    EventDuringTheWrite files(dir);
    const std::string bulletin(1440, 'n');
    EXPECT_EQ(files.replace(dir.file("general.bul"), bulletin).result, ReplaceResult::ok);
    ASSERT_TRUE(files.answer.valid()) << "the bulletin was written";
    const bool handled = files.answer.get();
    if (!handled && dir.read("general.bul") == bulletin && dir.entries() == std::vector<std::string>{"general.bul"}) {
        report(whole);
    }
}

// This executable again, running only `test`, with `scenario` named to it.
test::ProcessOutcome run_child(const wchar_t* scenario, const std::string& test) {
    std::vector<wchar_t> self(MAX_PATH);
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size()) {
        self.resize(2 * self.size());
    }
    const TempDir dir;
    SetEnvironmentVariableW(scenario_variable, scenario);
    test::ProcessOutcome outcome =
        test::run_program(dir, narrow(std::wstring(self.data(), length)), {"--gtest_filter=" + test});
    SetEnvironmentVariableW(scenario_variable, nullptr);
    return outcome;
}

struct EventCase {
    const wchar_t* scenario;
    const char* test;
    std::vector<const char*> lines;  // in this order
};

TEST(WindowsEndingEvent, WaitsForTheHoldLeavesTheEndToTheSystemKeepsTheHold) {
    const std::vector<EventCase> cases{
        {L"hold", "WindowsEndingEventChild.Hold", {waited, not_handled, nothing_again}},
        {L"replacement", "WindowsEndingEventChild.Replacement", {mid_replacement, whole}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.test);
        const test::ProcessOutcome outcome = run_child(c.scenario, c.test);
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        std::size_t at = 0;
        for (const char* line : c.lines) {
            const std::size_t found = outcome.out.find(line, at);
            if (found == std::string::npos) {
                ADD_FAILURE() << "missing, or out of order: " << line << "\n" << outcome.out << outcome.err;
                break;
            }
            at = found;
        }
    }
}

}  // namespace
}  // namespace tambrix
