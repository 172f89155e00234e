#pragma once

#include <windows.h>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/files.h"

namespace tambrix {

// Files on Windows, named through the wide-character calls so that any folder name works.
// Every call it makes goes through one of the virtual functions below, so that a test can
// make any one of them fail and watch what the run does about it. Each returns what its
// Windows namesake returns and leaves the thread's last-error code set the same way.
// Which file an open handle is: its volume's serial number and its file index.
std::optional<FileIdentity> identity_of_handle(HANDLE file);
// The path of the file or folder an open handle is, links and mapped drives resolved, in the
// form that names can be put after ("D:\BBS", "\\server\share"); empty where it cannot be had.
std::wstring final_path_of(HANDLE file);

class WindowsFiles : public Files {
public:
    using Files::open_to_read;
    using Files::replace;

    WindowsFiles() = default;
    WindowsFiles(const WindowsFiles&) = delete;
    WindowsFiles& operator=(const WindowsFiles&) = delete;
    ~WindowsFiles() override;

    // A folder is held by a handle that does not share deletion, so that nobody renames or
    // removes it while the run works in it, and is named by its final path, resolved once
    // from that handle: every name of the run is taken from that path.
    OpenedFolder open_folder(FolderId from, const std::string& path) override;
    void close_folder(FolderId folder) override;
    OpenedFile open_to_read(FolderId folder, const std::string& name) override;
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override;
    void close_file(FileId file) override;
    std::optional<FileIdentity> identity_of_standard(int stream) override;
    LookUp look_up(FolderId folder, const std::string& name) override;
    Replacement replace(FolderId folder, const std::string& name, std::string_view bytes,
                        std::span<const FileIdentity> keep) override;
    Replacement stream(FolderId folder, const std::string& name, std::string_view bytes) override;
    std::vector<std::string> names_in_folder(FolderId folder) override;

    // The path `name` stands for, taken from the folder: the one place where a run's names
    // become the system's.
    [[nodiscard]] std::wstring path_in(FolderId folder, const std::string& name) const;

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

private:
    std::map<FolderId, std::pair<HANDLE, std::wstring>> folders_;
};

}  // namespace tambrix
