// What the harness needs of Windows itself: a scratch folder and a child process.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "harness_windows.h"
#include "system/error.h"
#include "system/unicode_windows.h"

namespace tambrix::test {

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate = base / ("tambrix-test." + std::to_string(GetCurrentProcessId()) + "." +
                                                        std::to_string(GetTickCount()) + "." + std::to_string(attempt));
        // Creation fails if the name exists, so success means the folder is new and belongs to
        // this object. On failure the next attempt number gives another name, up to 1000 tries.
        if (CreateDirectoryW(candidate.wstring().c_str(), nullptr) != 0) {
            path_ = narrow(candidate.wstring());
            return;
        }
    }
    throw std::runtime_error("no scratch folder could be made");
}

namespace {

// One argument as the child's CommandLineToArgvW will split it back out.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument must be quoted, or it would vanish from the command line. Others need
    // quotes only for a blank, a tab or a quote.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
    // Backslashes are held back until the next character shows whether they need doubling. For
    // a\"b with one backslash before the quote, 2 * 1 + 1 = 3 backslashes are written, then the
    // quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: doubled there, with the quote escaped.
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; a single one would escape
    // that quote and run the argument into the next.
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

// Reads the file's raw bytes, so the CR LF a child wrote stays visible to the test.
std::string slurp(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

HANDLE inheritable_file(const std::wstring& path) {
    // A child can use the handle as its standard output or error only if the handle is marked
    // inheritable.
    SECURITY_ATTRIBUTES inherit{
        .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

// Windows' sentences differ between its versions (and wine's from both): taken from the system.
std::string no_such_file_reason() {
    return reason_of({ERROR_FILE_NOT_FOUND});
}

// Windows does not open a folder as a file, and says only that access is denied.
std::string is_a_folder_reason() {
    return reason_of({ERROR_ACCESS_DENIED});
}

std::string name_too_long_reason() {
    return reason_of({ERROR_FILENAME_EXCED_RANGE});
}

SystemError read_fault() {
    return {ERROR_READ_FAULT};
}

SystemError disk_full() {
    return {ERROR_DISK_FULL};
}

namespace {

// A child at work, its standard output and error going to files beside the scratch folder.
struct Started {
    std::wstring out_path;
    std::wstring err_path;
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE err = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION child{};
    bool running = false;
    DWORD start_error = 0;  // why the child could not be started
};

// The handle a child is given for `handle`; `path` is left empty where nothing is read back.
HANDLE standard_handle(const StandardHandle& handle, const std::wstring& folder, std::wstring& path) {
    switch (handle.kind) {
        case StandardHandle::Kind::own:
            return inheritable_file(path);
        case StandardHandle::Kind::none:
            path.clear();
            return nullptr;
        case StandardHandle::Kind::append:
            break;
    }
    path.clear();
    SECURITY_ATTRIBUTES inherit{
        .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    return CreateFileW((folder + L"\\" + widen(handle.name)).c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

Started start_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments,
                      const std::wstring& tag, const StandardHandle& out = {}, const StandardHandle& err = {}) {
    const std::wstring folder = widen(dir.path());
    Started started{.out_path = folder + tag + L".out", .err_path = folder + tag + L".err"};
    std::wstring command = quoted(widen(program));
    for (const std::string& argument : arguments) {
        command += L" " + quoted(widen(argument));
    }
    started.out = standard_handle(out, folder, started.out_path);
    started.err = standard_handle(err, folder, started.err_path);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = INVALID_HANDLE_VALUE;
    start.hStdOutput = started.out;
    start.hStdError = started.err;
    // Under wine on a loaded machine, starting one of several children at once now and then
    // fails for want of the server's attention; what is tested is the program, so the start
    // is tried again a few times, and a child that never starts fails its test with the reason.
    for (DWORD attempt = 0; attempt < 5 && !started.running; ++attempt) {
        if (attempt > 0) {
            Sleep(100 * attempt);
        }
        started.running = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                         &start, &started.child) != 0;
        started.start_error = started.running ? 0 : GetLastError();
    }
    return started;
}

ProcessOutcome finish_program(Started& started, const std::string& program) {
    ProcessOutcome outcome;
    if (started.running) {
        // A child that hangs fails the test that started it, and is ended.
        if (WaitForSingleObject(started.child.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD status = 0;
            GetExitCodeProcess(started.child.hProcess, &status);
            outcome.status = static_cast<int>(status);
        } else {
            ADD_FAILURE() << program << " did not end within 120 s";
            TerminateProcess(started.child.hProcess, 255);
            WaitForSingleObject(started.child.hProcess, INFINITE);
        }
        CloseHandle(started.child.hThread);
        CloseHandle(started.child.hProcess);
    } else {
        ADD_FAILURE() << program << " could not be started: " << reason_of({static_cast<int>(started.start_error)});
    }
    for (const HANDLE handle : {started.out, started.err}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    for (const auto& [path, read] : {std::pair{&started.out_path, &outcome.out}, {&started.err_path, &outcome.err}}) {
        if (!path->empty()) {
            *read = slurp(*path);
            DeleteFileW(path->c_str());
        }
    }
    return outcome;
}

}  // namespace

ProcessOutcome run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments) {
    Started started = start_program(dir, program, arguments, L"");
    return finish_program(started, program);
}

std::vector<ProcessOutcome> run_binaries_at_once(const TempDir& dir,
                                                 const std::vector<std::vector<std::string>>& runs) {
    std::vector<Started> children;
    children.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        children.push_back(start_program(dir, TAMBRIX_BINARY, runs[i], L"." + std::to_wstring(i)));
    }
    std::vector<ProcessOutcome> outcomes;
    outcomes.reserve(children.size());
    for (Started& child : children) {
        outcomes.push_back(finish_program(child, TAMBRIX_BINARY));
    }
    return outcomes;
}

ProcessOutcome run_binary_with(const TempDir& dir, const std::vector<std::string>& arguments, const StandardHandle& out,
                               const StandardHandle& err) {
    Started started = start_program(dir, TAMBRIX_BINARY, arguments, L"", out, err);
    return finish_program(started, TAMBRIX_BINARY);
}

std::vector<ProcessOutcome> run_binaries_at_once(const TempDir& dir, const std::vector<std::string>& arguments,
                                                 int count) {
    return run_binaries_at_once(dir, std::vector<std::vector<std::string>>(static_cast<std::size_t>(count), arguments));
}

ProcessOutcome run_binary_ended_when(const TempDir& dir, const std::vector<std::string>& arguments,
                                     const std::function<bool()>& when, bool& ended) {
    Started started = start_program(dir, TAMBRIX_BINARY, arguments, L"");
    ended = false;
    while (started.running && WaitForSingleObject(started.child.hProcess, 0) == WAIT_TIMEOUT) {
        if (when()) {
            ended = TerminateProcess(started.child.hProcess, 137) != 0;
            break;
        }
        SwitchToThread();
    }
    return finish_program(started, TAMBRIX_BINARY);
}

ProcessOutcome run_binary(const TempDir& dir, const std::vector<std::string>& arguments) {
    return run_program(dir, TAMBRIX_BINARY, arguments);
}

}  // namespace tambrix::test
