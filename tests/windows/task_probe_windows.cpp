// What Task Scheduler does with a task's command, for tests/windows/zip_test.sh under wine,
// whose schtasks makes no task:
//   task_probe.exe ARGUMENTS...       in place of schtasks in a line that cmd reads: prints
//                                     each argument as the program gets it, one a line
//   task_probe.exe --run FILE         starts the command line in FILE (UTF-8) exactly as it
//                                     stands, as a task's action is started; ends with its
//                                     exit status
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "system/unicode_windows.h"

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return 125;
    }
    if (count == 3 && std::wstring(arguments[1]) == L"--run") {
        std::ifstream in(arguments[2], std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        std::wstring command = tambrix::widen(line);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        PROCESS_INFORMATION child{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child) ==
            0) {
            std::fprintf(stderr, "task_probe: cannot start the command (error %lu)\n", GetLastError());
            return 126;
        }
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(child.hProcess, &status);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        return static_cast<int>(status);
    }
    for (int i = 1; i < count; ++i) {
        std::fputs((tambrix::narrow(arguments[i]) + "\n").c_str(), stdout);
    }
    LocalFree(static_cast<void*>(arguments));
    return 0;
}
