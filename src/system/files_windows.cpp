#include "system/files_windows.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "system/unicode_windows.h"

namespace tambrix {

namespace {

// The interface carries a handle as the integer it fits in.
HANDLE handle_of(FileId file) {
    return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

// One read asks for at most this much; a DWORD could not say more.
constexpr std::size_t largest_read = std::size_t{1} << 30;

}  // namespace

OpenedFile WindowsFiles::open_to_read(const char* path) {
    // The board goes on appending to its log, and may rotate it, while we read it.
    const HANDLE file =
        create_file(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
        const SystemError error{static_cast<int>(GetLastError())};
        close_handle(file);
        return {.error = error};
    }
    return {.file = reinterpret_cast<FileId>(file), .size = size.QuadPart, .error = {}};
}

ReadResult WindowsFiles::read_at(FileId file, char* data, std::size_t size, std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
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

std::unique_ptr<Files> platform_files() {
    return std::make_unique<WindowsFiles>();
}

}  // namespace tambrix
