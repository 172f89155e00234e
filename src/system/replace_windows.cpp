#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/ending_signals.h"
#include "system/files_windows.h"
#include "system/temporary_names.h"
#include "system/unicode_windows.h"

namespace tambrix {

namespace {

SystemError last_error() {
    return {static_cast<int>(GetLastError())};
}

bool write_all(WindowsFiles& files, HANDLE file, std::string_view bytes, SystemError& error) {
    while (!bytes.empty()) {
        DWORD wrote = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        if (files.write_file(file, bytes.data(), size, wrote) == 0) {
            error = last_error();
            return false;
        }
        if (wrote == 0) {
            error = {};
            return false;
        }
        bytes.remove_prefix(wrote);
    }
    return true;
}

// Written, on the disk, closed: only then may the file take the bulletin's name.
bool finish_file(WindowsFiles& files, HANDLE file, std::string_view bytes, SystemError& error) {
    bool written = write_all(files, file, bytes, error);
    if (written && files.flush_file_buffers(file) == 0) {
        error = last_error();
        written = false;
    }
    if (files.close_handle(file) == 0) {
        if (written) {
            error = last_error();
        }
        return false;
    }
    return written;
}

// The process id in the name of a temporary file (temporary_names.h), or in the form that
// earlier releases made from the file's own name, ".NAME.tmp<pid>-<n>", whose leftovers go
// too; 0 for a name of any other shape.
DWORD temporary_owner(std::wstring_view entry, std::wstring_view name) {
    if (entry.size() == temporary_name_length) {
        std::string narrow;
        for (const wchar_t c : entry) {
            narrow += c < 0x80 ? static_cast<char>(c) : '?';
        }
        if (const std::optional<std::uint32_t> pid = temporary_name_owner(narrow)) {
            return static_cast<DWORD>(*pid);
        }
    }
    const std::wstring_view tmp = L".tmp";
    if (entry.size() <= name.size() + 1 + tmp.size() || entry[0] != L'.' || entry.substr(1, name.size()) != name ||
        entry.substr(1 + name.size(), tmp.size()) != tmp) {
        return 0;
    }
    entry.remove_prefix(1 + name.size() + tmp.size());
    const std::size_t dash = entry.find(L'-');
    if (dash == std::wstring_view::npos || dash == 0 || dash + 1 == entry.size() ||
        entry.find(L'-', dash + 1) != std::wstring_view::npos) {
        return 0;
    }
    std::uint64_t pid = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const wchar_t c = entry[i];
        if (i == dash) {
            continue;
        }
        if (c < L'0' || c > L'9' || pid > 0xFFFFFFFFU) {
            return 0;
        }
        if (i < dash) {
            pid = pid * 10 + static_cast<std::uint64_t>(c - L'0');
        }
    }
    return pid > 0xFFFFFFFFU ? 0 : static_cast<DWORD>(pid);
}

bool process_exists(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // Another user's process, which we may not open, lives all the same.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// What no handler can stop (the process ended from the task manager, a power cut) leaves a
// temporary file behind; a later run removes those of the folder (and those of this name
// that earlier releases made) whose process is gone. One whose process still lives may be
// another run at work.
void remove_stale_temporaries(WindowsFiles& files, const std::wstring& folder, const std::wstring& name) {
    for (const std::wstring& pattern : {std::wstring(L".tambrix-*.tmp"), L"." + name + L".tmp*"}) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            const DWORD pid = temporary_owner(found.cFileName, name);
            const bool plain_file =
                (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
            if (pid != 0 && pid != GetCurrentProcessId() && plain_file && !process_exists(pid)) {
                files.delete_file((folder + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
}

// A rename over a file that another process holds open fails (the board showing the
// bulletin to a caller, another run renaming over it at the same moment); the other side
// lets go in a moment, so only after this long does the failure count.
constexpr DWORD rename_patience_ms = 2000;

bool held_by_another_process(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Windows refuses a rename over a file that another program holds open with "Access is
// denied", the words for a file the user may not write; a sysop then looks for the wrong
// fault. Opening the file for deletion tells the two apart: the holder's sharing refuses it.
DWORD why_rename_failed(WindowsFiles& files, const std::wstring& to, DWORD error) {
    if (error != ERROR_ACCESS_DENIED) {
        return error;
    }
    const HANDLE probe = files.create_file(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (probe != INVALID_HANDLE_VALUE) {
        files.close_handle(probe);
        return error;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

// The temporary file takes the target's name; false, with the last error set, on failure.
bool rename_over(WindowsFiles& files, const std::wstring& from, const std::wstring& to) {
    DWORD waited = 0;
    DWORD pause = 10;
    // Write-through: the rename is on the disk when the call returns, as the data already is.
    while (files.move_file(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD error = GetLastError();
        if (!held_by_another_process(error) || waited >= rename_patience_ms) {
            SetLastError(held_by_another_process(error) ? why_rename_failed(files, to, error) : error);
            return false;
        }
        files.sleep(pause);
        waited += pause;
        pause = std::min<DWORD>(pause * 2, 100);
    }
    return true;
}

}  // namespace

Replacement WindowsFiles::replace(FolderId folder, const std::string& name, std::string_view bytes,
                                  std::span<const FileIdentity> keep) {
    if (name.empty()) {
        return {ReplaceResult::cannot_open, {ERROR_FILE_NOT_FOUND}};
    }
    const std::wstring target = path_in(folder, name);
    if (!keep.empty()) {
        const HANDLE existing = create_file(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (existing != INVALID_HANDLE_VALUE) {
            const std::optional<FileIdentity> identity = identity_of_handle(existing);
            close_handle(existing);
            for (std::size_t i = 0; identity && i < keep.size(); ++i) {
                if (keep[i] == *identity) {
                    Replacement refused(ReplaceResult::kept, {});
                    refused.kept = i;
                    return refused;
                }
            }
        }
    }
    const DWORD old = file_attributes(target.c_str());
    // The rename below would go through a read-only bulletin (wine lets it), which a sysop
    // marks so to keep it as it is. Windows itself takes no notice of a read-only folder.
    if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return {ReplaceResult::cannot_open, {ERROR_ACCESS_DENIED}};
    }
    const std::size_t slash = target.find_last_of(L"/\\");
    const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
    remove_stale_temporaries(*this, target.substr(0, base), target.substr(base));

    // While a temporary file exists, the control events that end a run (Ctrl-C, Ctrl-Break,
    // the console's window closed) wait: the file is gone or renamed by the time one acts.
    const HoldEndingSignals events_wait;
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    SystemError error;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string own = temporary_name(GetCurrentProcessId(), attempt);
        temp = target.substr(0, base) + std::wstring(own.begin(), own.end());
        // Not shared: nobody reads the bulletin before it is whole.
        file = create_file(temp.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (file == INVALID_HANDLE_VALUE) {
            error = last_error();
            if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
    }
    // Rewriting in place instead could lose the old bulletin to a failure part way.
    if (file == INVALID_HANDLE_VALUE) {
        return {ReplaceResult::cannot_open, error};
    }
    Replacement done;
    done.made = identity_of_handle(file);
    bool ok = finish_file(*this, file, bytes, error);
    if (ok && !rename_over(*this, temp, target)) {
        error = last_error();
        ok = false;
    }
    if (!ok) {
        delete_file(temp.c_str());
        return {ReplaceResult::cannot_write, error};
    }
    return done;
}

}  // namespace tambrix
