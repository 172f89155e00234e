#include <windows.h>

#include <array>
#include <string_view>

#include "system/own_console.h"

namespace tambrix {

namespace {

// A console's process list holds every process attached to it: cmd or PowerShell that
// started the program is in it too, so one entry means a console made for this process.
bool console_holds_only_this_process() {
    std::array<DWORD, 2> processes{};
    return GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) == 1;
}

// A task that runs whether or not its user is logged on gets a console too, on a window
// station that nobody sees and nobody could press a key in.
bool on_a_visible_window_station() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    return station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) != 0 &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

void wait_for_key_if_console_is_own() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0 ||
        !console_holds_only_this_process() || !on_a_visible_window_station()) {
        return;
    }
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (output != INVALID_HANDLE_VALUE) {
        constexpr std::wstring_view line = L"\r\nPress any key to close this window.";
        DWORD wrote = 0;
        WriteConsoleW(output, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
        CloseHandle(output);
    }
    // Keys pressed while the run was drawn are not the answer.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD got = 0;
    while (ReadConsoleInputW(input, &record, 1, &got) != 0 && got == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0) {
            return;
        }
    }
}

}  // namespace tambrix
