// What the harness needs of Windows itself: a scratch folder and a child process.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "harness_windows.h"
#include "system/error.h"
#include "system/unicode_windows.h"

namespace tambrix::test {

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate = base / ("tambrix-test." + std::to_string(GetCurrentProcessId()) + "." +
                                                        std::to_string(GetTickCount()) + "." + std::to_string(attempt));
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
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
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
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

std::string slurp(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

HANDLE inheritable_file(const std::wstring& path) {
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

SystemError read_fault() {
    return {ERROR_READ_FAULT};
}

ProcessOutcome run_program(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring folder = widen(dir.path());
    const std::wstring out_path = folder + L".out";
    const std::wstring err_path = folder + L".err";
    std::wstring command = quoted(widen(program));
    for (const std::string& argument : arguments) {
        command += L" " + quoted(widen(argument));
    }
    const HANDLE out = inheritable_file(out_path);
    const HANDLE err = inheritable_file(err_path);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = INVALID_HANDLE_VALUE;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION child{};
    ProcessOutcome outcome;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start, &child) !=
        0) {
        // A child that hangs fails the test that started it, and is ended.
        if (WaitForSingleObject(child.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD status = 0;
            GetExitCodeProcess(child.hProcess, &status);
            outcome.status = static_cast<int>(status);
        } else {
            ADD_FAILURE() << program << " did not end within 120 s";
            TerminateProcess(child.hProcess, 255);
            WaitForSingleObject(child.hProcess, INFINITE);
        }
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    DeleteFileW(out_path.c_str());
    DeleteFileW(err_path.c_str());
    return outcome;
}

ProcessOutcome run_binary(const TempDir& dir, const std::vector<std::string>& arguments) {
    return run_program(dir, TAMBRIX_BINARY, arguments);
}

}  // namespace tambrix::test
