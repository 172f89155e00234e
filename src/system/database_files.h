#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "system/error.h"
#include "system/files.h"

namespace tambrix {

// What a database kept in the board's folder asks of the system: its file and its journal,
// each taken by name from the folder the run holds, read and written in place, and the
// byte-range locks by which two programs on one database take turns. A test stands in for
// any call to make it fail.
class DatabaseFiles {
public:
    enum class LockKind { read, write, none };
    enum class Locked { ok, busy, failed };

    DatabaseFiles() = default;
    DatabaseFiles(const DatabaseFiles&) = delete;
    DatabaseFiles& operator=(const DatabaseFiles&) = delete;
    virtual ~DatabaseFiles() = default;

    // Where the database `name` of `folder` is: links followed once, by the rules a
    // bulletin's name is followed by, to the folder that holds the file itself (or would
    // hold it), held open until close_folder(), and its name there. Its journal is made in
    // that folder, so that whoever opens the file by its own path finds the journal and
    // takes the same locks. `why` is set where the rules refuse a link in their own words.
    struct Place {
        FolderId folder = no_folder;
        std::string name;
        SystemError error;
        std::string why;
    };
    virtual Place find(FolderId folder, const std::string& name) = 0;
    virtual void close_folder(FolderId folder) = 0;
    // Whether a file `name` could be made in a found folder as far as its length goes (the
    // folder's file system limits each name); `error` says why not.
    virtual bool fits(FolderId folder, const std::string& name, SystemError& error) = 0;
    // Opens the regular file `name` of a found folder for reading and writing, never through
    // a link, made empty first where `create` and nothing stands there. A file made takes
    // the permissions, owner and group of `like` (an open file, or no_file) where the
    // system lets it, as a replaced bulletin keeps the old one's.
    virtual FileId open(FolderId folder, const std::string& name, bool create, FileId like, SystemError& error) = 0;
    virtual void close(FileId file) = 0;
    // Up to `size` bytes at `offset`; fewer only at the end of the file.
    virtual ReadResult read(FileId file, char* data, std::size_t size, std::int64_t offset) = 0;
    // All of `size` bytes at `offset`, or false.
    virtual bool write(FileId file, const char* data, std::size_t size, std::int64_t offset, SystemError& error) = 0;
    virtual bool truncate(FileId file, std::int64_t size, SystemError& error) = 0;
    // Every byte written so far is on the disk when this returns true.
    virtual bool sync(FileId file, SystemError& error) = 0;
    virtual bool size(FileId file, std::int64_t& size, SystemError& error) = 0;
    // A lock of the open file (not of the process) on [start, start + length), taken
    // without waiting, or given back with LockKind::none.
    virtual Locked lock(FileId file, LockKind kind, std::int64_t start, std::int64_t length) = 0;
    // Whether another holds a write lock on any of [start, start + length).
    virtual bool locked_by_another(FileId file, std::int64_t start, std::int64_t length) = 0;
    virtual bool remove(FolderId folder, const std::string& name, SystemError& error) = 0;
    virtual bool exists(FolderId folder, const std::string& name) = 0;
    // The folder's entries (a file made or removed) are on the disk when this returns.
    virtual void sync_folder(FolderId folder) = 0;
};

// The platform's.
std::unique_ptr<DatabaseFiles> platform_database_files();

// Whether a failed write or delete says the disk is full, or that no such file was there.
bool is_disk_full(SystemError error);
bool is_no_such_file(SystemError error);

}  // namespace tambrix
