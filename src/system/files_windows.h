#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "system/files.h"

namespace tambrix {

// Files on Windows, named through the wide-character calls so that any folder name works.
// Every call it makes goes through one of the virtual functions below, so that a test can
// make any one of them fail and watch what the run does about it. Each returns what its
// Windows namesake returns and leaves the thread's last-error code set the same way.
class WindowsFiles : public Files {
public:
    OpenedFile open_to_read(const char* path) override;
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override;
    void close_file(FileId file) override;
    Replacement replace(const std::string& path, std::string_view bytes) override;

    virtual HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    virtual DWORD file_type(HANDLE file);
    virtual BOOL file_size(HANDLE file, LARGE_INTEGER& size);
    virtual BOOL read_file(HANDLE file, void* data, DWORD size, DWORD& got, OVERLAPPED& at);
    virtual BOOL write_file(HANDLE file, const void* data, DWORD size, DWORD& wrote);
    virtual BOOL flush_file_buffers(HANDLE file);
    virtual BOOL close_handle(HANDLE file);
    virtual DWORD file_attributes(const wchar_t* path);
    virtual BOOL move_file(const wchar_t* from, const wchar_t* to, DWORD flags);
    virtual BOOL delete_file(const wchar_t* path);
    virtual void sleep(DWORD milliseconds);
};

}  // namespace tambrix
