#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "system/database_files.h"
#include "system/files_windows.h"
#include "system/paths.h"
#include "system/unicode_windows.h"

namespace tambrix {

namespace {

HANDLE handle_of(std::intptr_t id) {
    return reinterpret_cast<HANDLE>(id);  // NOLINT(performance-no-int-to-ptr)
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

SystemError last_error() {
    return {static_cast<int>(GetLastError())};
}

// One call reads or writes at most this much; a DWORD could not say more.
constexpr std::size_t largest_step = std::size_t{1} << 30;

// A delete that finds the file open elsewhere (a second run looking into a journal a moment,
// a virus scanner) is tried again a few times before it counts as failed.
constexpr int delete_tries = 10;
constexpr DWORD delete_pause_ms = 25;

// Windows locks a byte range of a handle, as an open file description on POSIX, but gives
// back only a range exactly as it was taken and turns no lock into another: the ranges each
// file holds are kept here, to give back every one inside a range and to change one's kind
// by letting it go first.
struct Held {
    std::int64_t start;
    std::int64_t length;
    DatabaseFiles::LockKind kind;
};

class WindowsDatabaseFiles final : public DatabaseFiles {
public:
    WindowsDatabaseFiles() = default;
    WindowsDatabaseFiles(const WindowsDatabaseFiles&) = delete;
    WindowsDatabaseFiles& operator=(const WindowsDatabaseFiles&) = delete;
    ~WindowsDatabaseFiles() override {
        for (const auto& [id, path] : folders_) {
            CloseHandle(handle_of(id));
        }
    }

    // A name that exists is followed to the file's final path, and the folder there is
    // held, as the run's own folder is, without sharing deletion: nobody renames it away
    // while the history is open.
    Place find(FolderId folder, const std::string& name) override {
        const std::wstring given = path_in(folder, name);
        std::wstring path = given;
        const HANDLE file = CreateFileW(given.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (std::wstring final_path = final_path_of(file); !final_path.empty()) {
                path = std::move(final_path);
            }
            CloseHandle(file);
        }
        const std::size_t slash = path.find_last_of(L"\\/");
        if (slash == std::wstring::npos || slash + 1 == path.size()) {
            return {.folder = no_folder, .name = {}, .error = {ERROR_INVALID_NAME}, .why = {}};
        }
        // "D:\history.db": the root keeps its separator.
        const std::wstring where = path.substr(0, slash == 0 || path[slash - 1] == L':' ? slash + 1 : slash);
        const HANDLE held = CreateFileW(where.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            return {.folder = no_folder, .name = {}, .error = last_error(), .why = {}};
        }
        const auto id = reinterpret_cast<FolderId>(held);
        folders_[id] = where;
        return {.folder = id, .name = narrow(path.substr(slash + 1)), .error = {}, .why = {}};
    }
    void close_folder(FolderId folder) override {
        if (const auto it = folders_.find(folder); it != folders_.end()) {
            CloseHandle(handle_of(folder));
            folders_.erase(it);
        }
    }
    // Windows' file systems take names of up to 255 UTF-16 units.
    bool fits(FolderId /*folder*/, const std::string& name, SystemError& error) override {
        if (widen(name).size() > 255) {
            error = {ERROR_FILENAME_EXCED_RANGE};
            return false;
        }
        return true;
    }
    // Shared for reading and writing, as SQLite's own files share theirs, but not for
    // deletion: a journal someone still reads is not deleted under them.
    FileId open(FolderId folder, const std::string& name, bool create, FileId /*like*/, SystemError& error) override {
        const HANDLE file = CreateFileW(
            path_in(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = last_error();
            return no_file;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            error = {(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_ACCESS_DENIED : 0};
            CloseHandle(file);
            return no_file;
        }
        const auto id = reinterpret_cast<FileId>(file);
        locks_.try_emplace(id);
        return id;
    }
    void close(FileId file) override {
        // Closing a handle gives back its locks.
        locks_.erase(file);
        CloseHandle(handle_of(file));
    }
    ReadResult read(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED at = at_offset(offset + static_cast<std::int64_t>(done));
            DWORD got = 0;
            if (ReadFile(handle_of(file), data + done, static_cast<DWORD>(std::min(size - done, largest_step)), &got,
                         &at) == 0) {
                const DWORD error = GetLastError();
                if (error == ERROR_HANDLE_EOF) {
                    break;
                }
                return {.count = done, .failed = true, .error = {static_cast<int>(error)}};
            }
            if (got == 0) {
                break;
            }
            done += got;
        }
        return {.count = done, .failed = false, .error = {}};
    }
    bool write(FileId file, const char* data, std::size_t size, std::int64_t offset, SystemError& error) override {
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED at = at_offset(offset + static_cast<std::int64_t>(done));
            DWORD put = 0;
            if (WriteFile(handle_of(file), data + done, static_cast<DWORD>(std::min(size - done, largest_step)), &put,
                          &at) == 0 ||
                put == 0) {
                error = put == 0 && GetLastError() == ERROR_SUCCESS ? SystemError{ERROR_DISK_FULL} : last_error();
                return false;
            }
            done += put;
        }
        return true;
    }
    bool truncate(FileId file, std::int64_t size, SystemError& error) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = size;
        if (SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end) == 0) {
            error = last_error();
            return false;
        }
        return true;
    }
    bool sync(FileId file, SystemError& error) override {
        if (FlushFileBuffers(handle_of(file)) == 0) {
            error = last_error();
            return false;
        }
        return true;
    }
    bool size(FileId file, std::int64_t& size, SystemError& error) override {
        LARGE_INTEGER bytes{};
        if (GetFileSizeEx(handle_of(file), &bytes) == 0) {
            error = last_error();
            return false;
        }
        size = bytes.QuadPart;
        return true;
    }
    Locked lock(FileId file, LockKind kind, std::int64_t start, std::int64_t length) override {
        std::vector<Held>& held = locks_[file];
        const auto exact = std::find_if(held.begin(), held.end(),
                                        [&](const Held& h) { return h.start == start && h.length == length; });
        if (kind == LockKind::none) {
            std::erase_if(held, [&](const Held& h) {
                const bool inside = h.start >= start && h.start + h.length <= start + length;
                return inside && unlock_range(file, h.start, h.length);
            });
            return Locked::ok;
        }
        if (exact != held.end() && exact->kind == kind) {
            return Locked::ok;
        }
        if (exact != held.end()) {
            // Another kind on the very range: let it go, take the new one, and where that is
            // refused take the old kind back; the protocol over these bytes lets nobody in
            // meanwhile.
            const LockKind old = exact->kind;
            if (!unlock_range(file, start, length)) {
                return Locked::failed;
            }
            held.erase(exact);
            const Locked got = lock_range(file, kind, start, length);
            if (got == Locked::ok) {
                held.push_back({start, length, kind});
            } else if (lock_range(file, old, start, length) == Locked::ok) {
                held.push_back({start, length, old});
            }
            return got;
        }
        const Locked got = lock_range(file, kind, start, length);
        if (got == Locked::ok) {
            held.push_back({start, length, kind});
        }
        return got;
    }
    // Windows cannot ask who holds a range: a read lock that can be had says nobody writes.
    bool locked_by_another(FileId file, std::int64_t start, std::int64_t length) override {
        if (lock_range(file, LockKind::read, start, length) != Locked::ok) {
            return true;
        }
        unlock_range(file, start, length);
        return false;
    }
    bool remove(FolderId folder, const std::string& name, SystemError& error) override {
        const std::wstring path = path_in(folder, name);
        for (int tried = 1;; ++tried) {
            if (DeleteFileW(path.c_str()) != 0) {
                return true;
            }
            error = last_error();
            if ((error.code != ERROR_SHARING_VIOLATION && error.code != ERROR_ACCESS_DENIED) || tried == delete_tries) {
                return false;
            }
            Sleep(delete_pause_ms);
        }
    }
    bool exists(FolderId folder, const std::string& name) override {
        WIN32_FILE_ATTRIBUTE_DATA info{};
        return GetFileAttributesExW(path_in(folder, name).c_str(), GetFileExInfoStandard, &info) != 0 &&
               (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0);
    }
    // A folder's entries are written through by the file system itself; no handle of a
    // folder can be flushed.
    void sync_folder(FolderId /*folder*/) override {}

private:
    [[nodiscard]] std::wstring path_in(FolderId folder, const std::string& name) const {
        const auto it = folders_.find(folder);
        if (path_is_absolute(name)) {
            return widen(name);
        }
        std::wstring path;
        if (it != folders_.end()) {
            path = it->second;
        } else if (folder != current_folder) {
            path = final_path_of(handle_of(folder));
        }
        if (path.empty()) {
            return widen(name);
        }
        if (path.back() != L'\\' && path.back() != L'/') {
            path += L'\\';
        }
        return path + widen(name);
    }
    static Locked lock_range(FileId file, LockKind kind, std::int64_t start, std::int64_t length) {
        OVERLAPPED at = at_offset(start);
        const auto bytes = static_cast<std::uint64_t>(length);
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::write ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(handle_of(file), flags, 0, static_cast<DWORD>(bytes & 0xFFFFFFFFU),
                       static_cast<DWORD>(bytes >> 32), &at) != 0) {
            return Locked::ok;
        }
        const DWORD error = GetLastError();
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Locked::busy : Locked::failed;
    }
    static bool unlock_range(FileId file, std::int64_t start, std::int64_t length) {
        OVERLAPPED at = at_offset(start);
        const auto bytes = static_cast<std::uint64_t>(length);
        return UnlockFileEx(handle_of(file), 0, static_cast<DWORD>(bytes & 0xFFFFFFFFU),
                            static_cast<DWORD>(bytes >> 32), &at) != 0;
    }

    std::map<FolderId, std::wstring> folders_;
    std::map<FileId, std::vector<Held>> locks_;
};

}  // namespace

std::unique_ptr<DatabaseFiles> platform_database_files() {
    return std::make_unique<WindowsDatabaseFiles>();
}

bool is_disk_full(SystemError error) {
    return error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL;
}

bool is_no_such_file(SystemError error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

}  // namespace tambrix
