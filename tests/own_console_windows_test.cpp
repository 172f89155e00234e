// tambrix.exe as Explorer starts it and shows it. Started from Explorer the program has a
// console window of its own, which closes when it ends; started from cmd it shares cmd's.
// The tests start each with a new console, as Explorer does, and look into that console as
// its user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/banner.h"
#include "harness.h"
#include "system/unicode_windows.h"

namespace tambrix {
namespace {

constexpr std::wstring_view closing_line = L"Press any key to close this window.";

// The test's own console is given up for the child's while the test looks into it, and
// taken back after.
class ChildsConsole {
public:
    ChildsConsole(const ChildsConsole&) = delete;
    ChildsConsole& operator=(const ChildsConsole&) = delete;
    explicit ChildsConsole(DWORD pid) {
        FreeConsole();
        attached_ = AttachConsole(pid) != 0;
    }
    ~ChildsConsole() {
        FreeConsole();
        AttachConsole(ATTACH_PARENT_PROCESS);
    }
    [[nodiscard]] bool attached() const { return attached_; }

    [[nodiscard]] static std::wstring text() {
        const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        std::wstring cells;
        if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info) != 0) {
            cells.resize(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y));
            DWORD got = 0;
            ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), {0, 0}, &got);
            cells.resize(got);
        }
        if (screen != INVALID_HANDLE_VALUE) {
            CloseHandle(screen);
        }
        return cells;
    }

    static bool press_a_key() {
        const HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        if (keyboard == INVALID_HANDLE_VALUE) {
            return false;
        }
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
        key.Event.KeyEvent.uChar.UnicodeChar = L' ';
        DWORD wrote = 0;
        const bool sent = WriteConsoleInputW(keyboard, &key, 1, &wrote) != 0 && wrote == 1;
        CloseHandle(keyboard);
        return sent;
    }

private:
    bool attached_ = false;
};

// A child and every process it starts (cmd's tambrix.exe) are in a job that ends them all
// with the test: one still waiting for a key would otherwise outlive the test, and keep the
// test's own end waiting for it.
struct Child {
    PROCESS_INFORMATION process{};
    HANDLE job = nullptr;
    bool started = false;

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(const test::TempDir& dir, std::wstring command) : job(CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job == nullptr ||
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0) {
            return;
        }
        STARTUPINFOW start{};
        start.cb = sizeof start;
        started =
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | CREATE_SUSPENDED,
                           nullptr, widen(dir.path()).c_str(), &start, &process) != 0;
        if (started && (AssignProcessToJobObject(job, process.hProcess) == 0 ||
                        ResumeThread(process.hThread) == static_cast<DWORD>(-1))) {
            TerminateProcess(process.hProcess, 255);
        }
    }
    ~Child() {
        if (started) {
            if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process.hProcess, 255);
                WaitForSingleObject(process.hProcess, INFINITE);
            }
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        if (job != nullptr) {
            CloseHandle(job);
        }
    }
    bool ends_within(DWORD milliseconds) const {
        return WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0;
    }
    [[nodiscard]] DWORD status() const {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

std::wstring program() {
    return L"\"" + widen(TAMBRIX_BINARY) + L"\"";
}

TEST(Binary, AloneInItsConsoleTheProgramWaitsForAKeyBeforeItsWindowCloses) {
    test::TempDir dir;
    dir.write("callers.log", test::small_log());
    Child child(dir, program() + L" /T");
    ASSERT_TRUE(child.started);
    bool asked = false;
    // Until the line is there, or the program ended without it.
    while (!asked && !child.ends_within(50)) {
        const ChildsConsole console(child.process.dwProcessId);
        asked = console.attached() && ChildsConsole::text().find(closing_line) != std::wstring::npos;
    }
    ASSERT_TRUE(asked) << "ended without waiting, status " << child.status();
    EXPECT_EQ(dir.read("time.bul").size(), 1600U) << "the run is done before the wait";
    {
        const ChildsConsole console(child.process.dwProcessId);
        ASSERT_TRUE(console.attached());
        ASSERT_TRUE(ChildsConsole::press_a_key());
    }
    ASSERT_TRUE(child.ends_within(60000));
    EXPECT_EQ(child.status(), 0U);
}

// cmd shares the console, as PowerShell or a task's cmd does: nobody's window closes.
TEST(Binary, InAConsoleThatCmdSharesTheProgramEndsAtOnce) {
    test::TempDir dir;
    dir.write("callers.log", test::small_log());
    Child child(dir, L"cmd.exe /d /c \"" + program() + L" /T\"");
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ends_within(60000)) << "it waited";
    EXPECT_EQ(child.status(), 0U);
    EXPECT_EQ(dir.read("time.bul").size(), 1600U);
}

// The properties page of the file reads its version resource.
TEST(Binary, ThePropertiesOfTheFileShowTheProductAndTheVersionThatVersionPrints) {
    const std::wstring path = widen(TAMBRIX_BINARY);
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty()) << "no version resource";
    ASSERT_NE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()), 0);
    const auto field = [&info](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) == 0 || length == 0) {
            return std::string();
        }
        return narrow(std::wstring_view(value, length - 1));
    };
    EXPECT_EQ(field(L"ProductName"), "TAMBRIX");
    EXPECT_EQ(field(L"ProductVersion"), program_version);
    EXPECT_EQ(field(L"FileVersion"), program_version);
    EXPECT_EQ(field(L"OriginalFilename"), "tambrix.exe");
    EXPECT_NE(field(L"LegalCopyright").find("TAMBRIX contributors"), std::string::npos);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_NE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length), 0);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    const std::string version = program_version;
    EXPECT_EQ(HIWORD(fixed->dwProductVersionMS), std::stoul(version.substr(0, version.find('.'))));
    EXPECT_EQ(LOWORD(fixed->dwProductVersionMS), std::stoul(version.substr(version.find('.') + 1)));
}

// Explorer shows the file with the icon of its lowest id, a group of images of one size.
TEST(Binary, ExplorerShowsTheProgramWithAnIconOfItsOwn) {
    const HMODULE file = LoadLibraryExW(widen(TAMBRIX_BINARY).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(file, nullptr);
    const HRSRC group = FindResourceW(file, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    EXPECT_NE(group, nullptr);
    if (group != nullptr) {
        EXPECT_EQ(SizeofResource(file, group), 6U + 14U) << "one image";
        EXPECT_NE(FindResourceW(file, MAKEINTRESOURCEW(1), RT_ICON), nullptr);
    }
    FreeLibrary(file);
}

}  // namespace
}  // namespace tambrix
