/*
 * Opens, reads, identifies and streams to files through the Windows API. A folder is held as an
 * open handle together with its final path, and names given with that folder are joined to the
 * path, since the calls used here take full names and not a directory handle. `folders_` ties each
 * folder id to that pair from open_folder until close_folder or the destructor. Existing disk
 * files are identified by volume serial number and file index, free names by their folder and
 * lower-case name, and devices by name. Most system calls go through small member wrappers, which
 * the operations above and below them share.
 */
#include "system/files_windows.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "system/paths.h"
#include "system/unicode_windows.h"

namespace tambrix {

namespace {

// The interface carries a handle as the integer it fits in.
HANDLE handle_of(FileId file) {
    // The reverse of the cast in open_to_read; the integer is the handle itself, not an index into
    // a table.
    return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

// One read asks for at most this much; a DWORD could not say more.
constexpr std::size_t largest_read = std::size_t{1} << 30;

// "\\?\D:\BBS" as "D:\BBS", "\\?\UNC\server\share" as "\\server\share": names are put
// after it as after any folder, "..\" and "/" included.
std::wstring without_verbatim_prefix(std::wstring path) {
    // The longer prefix must be tested first, because a UNC path starts with the shorter one as
    // well. Dropping its 8 characters leaves server\share, which gets its two backslashes back.
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        return L"\\\\" + path.substr(8);
    }
    if (path.starts_with(L"\\\\?\\")) {
        return path.substr(4);
    }
    return path;
}

}  // namespace

// Nothing is returned where the handle has no such information. The numbers hold for comparison
// while the file exists; an index may be given to another file after deletion.
std::optional<FileIdentity> identity_of_handle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0) {
        return std::nullopt;
    }
    // The high half is widened to 64 bits before the shift, which a 32-bit value could not take.
    // High 1 and low 2 give 0x100000002.
    return FileIdentity{.device = info.dwVolumeSerialNumber,
                        .file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        .name = {}};
}

std::wstring final_path_of(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    // On success the length leaves out the terminator and is below the buffer size; when the
    // buffer is too small it is the size needed, terminator included. So a result of 300 against
    // 260 characters resizes to 300 and asks again.
    if (length >= path.size()) {
        path.resize(length);
        length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    // Still too long means the path grew between the two calls. An empty string stands for
    // failure, and the caller has to have another name ready.
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    return without_verbatim_prefix(path);
}

WindowsFiles::~WindowsFiles() {
    // Closes whatever folders were never given to close_folder.
    for (const auto& [id, folder] : folders_) {
        CloseHandle(folder.first);
    }
}

std::wstring WindowsFiles::path_in(FolderId folder, const std::string& name) const {
    const auto it = folders_.find(folder);
    // An absolute name needs no folder. An id that is not in the map leaves the name relative to
    // the process's current directory.
    if (it == folders_.end() || path_is_absolute(name)) {
        return widen(name);
    }
    std::wstring path = it->second.second;
    // A drive root already ends in a separator: "D:\" and "callers.log" give "D:\callers.log",
    // while "D:\BBS" needs one put between.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') {
        path += L'\\';
    }
    return path + widen(name);
}

OpenedFolder WindowsFiles::open_folder(FolderId from, const std::string& path) {
    if (path.empty()) {
        return {.error = {ERROR_PATH_NOT_FOUND}};
    }
    // FILE_FLAG_BACKUP_SEMANTICS, below, is what lets CreateFileW open a directory at all. No
    // access is requested, as the handle serves only to hold and identify the folder.
    const std::wstring where = path_in(from, path);
    // Read and write sharing, no deletion: the folder stays where it is while it is held.
    const HANDLE folder =
        create_file(where.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (folder == INVALID_HANDLE_VALUE) {
        return {.error = {static_cast<int>(GetLastError())}};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The same open succeeds on an ordinary file, so the attributes must show a directory before
    // the handle is kept.
    if (GetFileInformationByHandle(folder, &info) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        close_handle(folder);
        return {.error = {ERROR_DIRECTORY}};
    }
    std::wstring final_path = final_path_of(folder);
    if (final_path.empty()) {
        // Without its final path the folder is named as it was reached.
        final_path = where;
    }
    const auto id = reinterpret_cast<FolderId>(folder);
    // The stored path is what path_in builds on, so later names do not depend on the current
    // directory when the final path was found.
    folders_[id] = {folder, final_path};
    return {.folder = id, .error = {}};
}

void WindowsFiles::close_folder(FolderId folder) {
    const auto it = folders_.find(folder);
    // An unknown id is ignored, so closing the same folder twice does not close a handle twice.
    if (it != folders_.end()) {
        close_handle(it->second.first);
        folders_.erase(it);
    }
}

std::optional<FileIdentity> WindowsFiles::identity_of_standard(int stream) {
    // Stream 1 is standard output; any other number is taken as standard error.
    const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // A process without a console may have no standard handle at all, which shows as null.
    // Consoles and pipes are left out because only a disk file can be the same file as one opened
    // by name.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    return identity_of_handle(handle);
}

OpenedFile WindowsFiles::open_to_read(FolderId folder, const std::string& name) {
    // The board goes on appending to its log, and may rotate it, while we read it.
    const HANDLE file =
        create_file(path_in(folder, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (file == INVALID_HANDLE_VALUE) {
        return {.error = {static_cast<int>(GetLastError())}};
    }
    // A pipe or a device (CON, NUL, COM1) would never end as a log does.
    if (file_type(file) != FILE_TYPE_DISK) {
        close_handle(file);
        return {.error = {}};
    }
    LARGE_INTEGER size{};
    if (file_size(file, size) == 0) {
        // Read before the handle is closed, since a later call may replace the last error.
        const SystemError error{static_cast<int>(GetLastError())};
        close_handle(file);
        return {.error = error};
    }
    // The handle now belongs to the caller, who gives it back through close_file.
    return {.file = reinterpret_cast<FileId>(file),
            .size = size.QuadPart,
            .error = {},
            .identity = identity_of_handle(file)};
}

ReadResult WindowsFiles::read_at(FileId file, char* data, std::size_t size, std::int64_t offset) {
    OVERLAPPED at{};
    // The 64-bit offset travels as two halves: 0x100000010 becomes OffsetHigh 1 and Offset 0x10.
    // The position comes from here and not from where the last read ended.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    // A request above 1 GiB is cut to that before the cast, which would otherwise drop the upper
    // bits of the size. The caller gets the shorter count and has to ask for the rest.
    if (read_file(handle_of(file), data, static_cast<DWORD>(std::min(size, largest_read)), got, at) == 0) {
        const DWORD error = GetLastError();
        // A read that starts at or past the end says so as an error; to us it is the end.
        if (error == ERROR_HANDLE_EOF) {
            return {};
        }
        return {.failed = true, .error = {static_cast<int>(error)}};
    }
    return {.count = got, .failed = false, .error = {}};
}

void WindowsFiles::close_file(FileId file) {
    close_handle(handle_of(file));
}

HANDLE WindowsFiles::create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    // With null security attributes, child processes do not inherit the handle.
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
DWORD WindowsFiles::file_type(HANDLE file) {
    return GetFileType(file);
}
BOOL WindowsFiles::file_size(HANDLE file, LARGE_INTEGER& size) {
    return GetFileSizeEx(file, &size);
}
BOOL WindowsFiles::read_file(HANDLE file, void* data, DWORD size, DWORD& got, OVERLAPPED& at) {
    return ReadFile(file, data, size, &got, &at);
}
BOOL WindowsFiles::write_file(HANDLE file, const void* data, DWORD size, DWORD& wrote) {
    // Without an OVERLAPPED the write goes to the handle's current position, so successive calls
    // follow one another.
    return WriteFile(file, data, size, &wrote, nullptr);
}
BOOL WindowsFiles::flush_file_buffers(HANDLE file) {
    return FlushFileBuffers(file);
}
BOOL WindowsFiles::close_handle(HANDLE file) {
    return CloseHandle(file);
}
DWORD WindowsFiles::file_attributes(const wchar_t* path) {
    return GetFileAttributesW(path);
}
BOOL WindowsFiles::move_file(const wchar_t* from, const wchar_t* to, DWORD flags) {
    return MoveFileExW(from, to, flags);
}
BOOL WindowsFiles::delete_file(const wchar_t* path) {
    return DeleteFileW(path);
}
void WindowsFiles::sleep(DWORD milliseconds) {
    Sleep(milliseconds);
}

namespace {

// Where a file of the name would be made: its folder's identity and, since names there
// ignore letter case, its name in lower case.
std::optional<FileIdentity> identity_of_free_name(WindowsFiles& files, const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/\\");
    // "BBS\new.txt" splits into "BBS" and "new.txt". A slash at the very start is kept as the
    // root, and a name without any slash lies in the current directory.
    const std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash == 0 ? 1 : slash);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // All sharing is allowed and no access is asked for, so this brief look does not get in the
    // way of others using the folder.
    const HANDLE handle = files.create_file(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = identity_of_handle(handle);
    files.close_handle(handle);
    for (wchar_t& c : name) {
        // Only ASCII letters are folded. "NEW.TXT" and "new.txt" therefore give one identity even
        // before either file exists.
        c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    if (identity) {
        // The numbers are those of the folder; the name added here tells the free entry apart from
        // the folder itself.
        identity->name = narrow(name);
    }
    return identity;
}

}  // namespace

LookUp WindowsFiles::look_up(FolderId folder, const std::string& name) {
    const std::wstring path = path_in(folder, name);
    // No access asked for: only what the file is, which no sharing mode can refuse.
    const HANDLE file = create_file(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // This error means that the last name is absent while the path to it exists. A missing
        // folder on the way gives a different error and is reported as a failure.
        if (error == ERROR_FILE_NOT_FOUND && !name.empty()) {
            if (const std::optional<FileIdentity> free = identity_of_free_name(*this, path)) {
                return {.kind = FileKind::missing, .identity = *free, .failed = false, .error = {}};
            }
        }
        // The kind says "missing" here too, so a caller must look at `failed` before relying on
        // it.
        return {.kind = FileKind::missing, .identity = {}, .failed = true, .error = {static_cast<int>(error)}};
    }
    LookUp found{.kind = FileKind::regular, .identity = {}, .failed = false, .error = {}};
    const DWORD type = file_type(file);
    if (type == FILE_TYPE_DISK) {
        // If the numbers cannot be read, the identity stays empty and the lookup still succeeds.
        if (const std::optional<FileIdentity> identity = identity_of_handle(file)) {
            found.identity = *identity;
        }
        // Attributes are asked for by path, in a second lookup apart from the handle. If that
        // fails, the entry is taken as a regular file.
        const DWORD attributes = file_attributes(path.c_str());
        found.kind = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                         ? FileKind::directory
                         : FileKind::regular;
    } else {
        // A device or a pipe has no file number: its name stands for it.
        found.kind = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? FileKind::stream : FileKind::other;
        found.identity = {.device = 0, .file = 0, .name = narrow(path)};
    }
    close_handle(file);
    return found;
}

// Windows finds a name whatever its letter case: a board's CALLERS.LOG opens as callers.log.
std::vector<std::string> WindowsFiles::names_in_folder(FolderId /*folder*/) {
    return {};
}

Replacement WindowsFiles::stream(FolderId folder, const std::string& name, std::string_view bytes) {
    const HANDLE file = create_file(path_in(folder, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        return {ReplaceResult::cannot_open, {static_cast<int>(GetLastError())}};
    }
    const DWORD type = file_type(file);
    // Disk files are turned away here, before a byte is written; OPEN_EXISTING above also means
    // that a name not found is not created.
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        close_handle(file);
        return {ReplaceResult::cannot_open, {}};
    }
    while (!bytes.empty()) {
        DWORD wrote = 0;
        // At most 64 KiB goes out per call: 150000 bytes are offered as 65536, 65536 and 18928
        // when each write is taken whole.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 16));
        if (write_file(file, bytes.data(), size, wrote) == 0 || wrote == 0) {
            const SystemError error{wrote == 0 ? 0 : static_cast<int>(GetLastError())};
            close_handle(file);
            return {ReplaceResult::cannot_write, error};
        }
        // Advances by what was really written, so a partial write continues with the first byte
        // not yet taken.
        bytes.remove_prefix(wrote);
    }
    // A failed close counts as a failed write, so success is reported only after the handle has
    // closed properly.
    if (close_handle(file) == 0) {
        return {ReplaceResult::cannot_write, {static_cast<int>(GetLastError())}};
    }
    return {};
}

std::unique_ptr<Files> platform_files() {
    return std::make_unique<WindowsFiles>();
}

}  // namespace tambrix
