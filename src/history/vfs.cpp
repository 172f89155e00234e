#include "history/vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace tambrix {

namespace {

// The lock bytes of every SQLite database file, where SQLite's own files lock them.
constexpr std::int64_t pending_byte = 0x40000000;
constexpr std::int64_t reserved_byte = pending_byte + 1;
constexpr std::int64_t shared_first = pending_byte + 2;
constexpr std::int64_t shared_size = 510;

using Kind = DatabaseFiles::LockKind;
using Locked = DatabaseFiles::Locked;

// An open database or journal; SQLite gives the memory (szOsFile bytes) and the first
// member must be its own.
struct FolderFile {
    sqlite3_file base;
    DatabaseFiles* files;
    FolderId folder;
    FileId file;
    int lock;
    bool delete_on_close;
    FileId* database;  // where the VFS keeps the open database, for the database itself
    char name[512];
};

FolderFile& as_ours(sqlite3_file* file) {
    return *reinterpret_cast<FolderFile*>(file);
}

int error_of(const SystemError& error, int otherwise) {
    return is_disk_full(error) ? SQLITE_FULL : otherwise;
}

int file_close(sqlite3_file* f) {
    FolderFile& file = as_ours(f);
    file.files->close(file.file);
    if (file.database != nullptr) {
        *file.database = no_file;
    }
    if (file.delete_on_close) {
        SystemError error;
        file.files->remove(file.folder, file.name, error);
    }
    return SQLITE_OK;
}

int file_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    FolderFile& file = as_ours(f);
    const ReadResult got =
        file.files->read(file.file, static_cast<char*>(data), static_cast<std::size_t>(amount), offset);
    if (got.failed) {
        return SQLITE_IOERR_READ;
    }
    if (got.count < static_cast<std::size_t>(amount)) {
        // SQLite asks that what lies past the end read as zeros.
        std::memset(static_cast<char*>(data) + got.count, 0, static_cast<std::size_t>(amount) - got.count);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int file_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    FolderFile& file = as_ours(f);
    SystemError error;
    return file.files->write(file.file, static_cast<const char*>(data), static_cast<std::size_t>(amount), offset, error)
               ? SQLITE_OK
               : error_of(error, SQLITE_IOERR_WRITE);
}

int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
    FolderFile& file = as_ours(f);
    SystemError error;
    return file.files->truncate(file.file, size, error) ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int file_sync(sqlite3_file* f, int /*flags*/) {
    FolderFile& file = as_ours(f);
    SystemError error;
    return file.files->sync(file.file, error) ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int file_size(sqlite3_file* f, sqlite3_int64* size) {
    FolderFile& file = as_ours(f);
    SystemError error;
    std::int64_t bytes = 0;
    if (!file.files->size(file.file, bytes, error)) {
        return SQLITE_IOERR_FSTAT;
    }
    *size = bytes;
    return SQLITE_OK;
}

int busy_or(Locked locked) {
    return locked == Locked::busy ? SQLITE_BUSY : SQLITE_IOERR_LOCK;
}

// SQLite's protocol over the lock bytes: a reader holds a read lock on the shared range,
// taken while it holds one on the pending byte, which a writer about to write holds; a
// writer holds the reserved byte, then the pending byte and the whole shared range.
int file_lock(sqlite3_file* f, int level) {
    FolderFile& file = as_ours(f);
    if (file.lock >= level) {
        return SQLITE_OK;
    }
    DatabaseFiles& files = *file.files;
    if (level == SQLITE_LOCK_SHARED) {
        if (const Locked got = files.lock(file.file, Kind::read, pending_byte, 1); got != Locked::ok) {
            return busy_or(got);
        }
        const Locked shared = files.lock(file.file, Kind::read, shared_first, shared_size);
        files.lock(file.file, Kind::none, pending_byte, 1);
        if (shared != Locked::ok) {
            return busy_or(shared);
        }
        file.lock = SQLITE_LOCK_SHARED;
        return SQLITE_OK;
    }
    if (level == SQLITE_LOCK_RESERVED) {
        if (const Locked got = files.lock(file.file, Kind::write, reserved_byte, 1); got != Locked::ok) {
            return busy_or(got);
        }
        file.lock = SQLITE_LOCK_RESERVED;
        return SQLITE_OK;
    }
    if (file.lock < SQLITE_LOCK_PENDING) {
        if (const Locked got = files.lock(file.file, Kind::write, pending_byte, 1); got != Locked::ok) {
            return busy_or(got);
        }
        file.lock = SQLITE_LOCK_PENDING;
    }
    if (level == SQLITE_LOCK_EXCLUSIVE) {
        if (const Locked got = files.lock(file.file, Kind::write, shared_first, shared_size); got != Locked::ok) {
            return busy_or(got);
        }
        file.lock = SQLITE_LOCK_EXCLUSIVE;
    }
    return SQLITE_OK;
}

int file_unlock(sqlite3_file* f, int level) {
    FolderFile& file = as_ours(f);
    if (file.lock <= level) {
        return SQLITE_OK;
    }
    DatabaseFiles& files = *file.files;
    if (level == SQLITE_LOCK_SHARED) {
        if (file.lock >= SQLITE_LOCK_EXCLUSIVE &&
            files.lock(file.file, Kind::read, shared_first, shared_size) != Locked::ok) {
            return SQLITE_IOERR_RDLOCK;
        }
        files.lock(file.file, Kind::none, pending_byte, 2);
        file.lock = SQLITE_LOCK_SHARED;
        return SQLITE_OK;
    }
    files.lock(file.file, Kind::none, pending_byte, 2 + shared_size);
    file.lock = SQLITE_LOCK_NONE;
    return SQLITE_OK;
}

int file_check_reserved(sqlite3_file* f, int* reserved) {
    FolderFile& file = as_ours(f);
    *reserved = file.lock >= SQLITE_LOCK_RESERVED || file.files->locked_by_another(file.file, reserved_byte, 1) ? 1 : 0;
    return SQLITE_OK;
}

int file_control(sqlite3_file* /*f*/, int /*op*/, void* /*arg*/) {
    return SQLITE_NOTFOUND;
}

int file_sector_size(sqlite3_file* /*f*/) {
    return 4096;
}

int file_characteristics(sqlite3_file* /*f*/) {
    return 0;
}

constexpr sqlite3_io_methods folder_file_methods = {
    1,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

struct FolderVfs::State {
    sqlite3_vfs vfs{};
    sqlite3_vfs* system = nullptr;  // SQLite's own, for temporary files, time and randomness
    DatabaseFiles* files = nullptr;
    // The folder that holds the database itself, found once, and held by `files`.
    FolderId folder = no_folder;
    // The database while it is open: a journal is made with its permissions and owner.
    FileId database = no_file;
};

namespace {

FolderVfs::State& state_of(sqlite3_vfs* vfs) {
    return *static_cast<FolderVfs::State*>(vfs->pAppData);
}

int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    FolderVfs::State& state = state_of(vfs);
    // A temporary file has no name and no place in the board's folder.
    if (name == nullptr) {
        return state.system->xOpen(state.system, name, f, flags, out_flags);
    }
    auto* file = new (f) FolderFile{};
    file->base.pMethods = nullptr;
    if (std::strlen(name) >= sizeof file->name) {
        return SQLITE_CANTOPEN;
    }
    SystemError error;
    const bool main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const FileId opened = state.files->open(state.folder, name, (flags & SQLITE_OPEN_CREATE) != 0,
                                            main ? no_file : state.database, error);
    if (opened == no_file) {
        return SQLITE_CANTOPEN;
    }
    if (main) {
        state.database = opened;
        file->database = &state.database;
    }
    file->files = state.files;
    file->folder = state.folder;
    file->file = opened;
    file->lock = SQLITE_LOCK_NONE;
    file->delete_on_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
    std::snprintf(file->name, sizeof file->name, "%s", name);
    file->base.pMethods = &folder_file_methods;
    if (out_flags != nullptr) {
        *out_flags = flags;
    }
    return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
    FolderVfs::State& state = state_of(vfs);
    SystemError error;
    if (!state.files->remove(state.folder, name, error)) {
        return is_no_such_file(error) ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    }
    if (sync_folder != 0) {
        state.files->sync_folder(state.folder);
    }
    return SQLITE_OK;
}

int vfs_access(sqlite3_vfs* vfs, const char* name, int /*flags*/, int* result) {
    FolderVfs::State& state = state_of(vfs);
    *result = state.files->exists(state.folder, name) ? 1 : 0;
    return SQLITE_OK;
}

// Names stay as given: each is taken from the board's folder.
int vfs_full_pathname(sqlite3_vfs* /*vfs*/, const char* name, int size, char* out) {
    if (static_cast<int>(std::strlen(name)) >= size) {
        return SQLITE_CANTOPEN;
    }
    std::snprintf(out, static_cast<std::size_t>(size), "%s", name);
    return SQLITE_OK;
}

int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* system = state_of(vfs).system;
    return system->xRandomness(system, size, out);
}

int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* system = state_of(vfs).system;
    return system->xSleep(system, microseconds);
}

int vfs_current_time(sqlite3_vfs* vfs, double* now) {
    sqlite3_vfs* system = state_of(vfs).system;
    return system->xCurrentTime(system, now);
}

int vfs_last_error(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* system = state_of(vfs).system;
    return system->xGetLastError(system, size, out);
}

int vfs_current_time_64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* system = state_of(vfs).system;
    return system->xCurrentTimeInt64(system, now);
}

}  // namespace

FolderVfs::FolderVfs(DatabaseFiles& files, FolderId folder, const std::string& database)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.system = sqlite3_vfs_find(nullptr);
    s.files = &files;
    if (s.system == nullptr || s.system->iVersion < 2) {
        failure_ = "SQLite took no files of ours";
        return;
    }
    // A link is followed here, once: SQLite names the journal after the file itself, in its
    // own folder, as anyone who opens the file by its path does.
    const DatabaseFiles::Place place = files.find(folder, database);
    if (place.folder == no_folder) {
        failure_ = !place.why.empty() ? place.why : reason_of(place.error);
        if (failure_.empty()) {
            failure_ = "not a regular file";
        }
        return;
    }
    s.folder = place.folder;
    database_ = place.name;
    // SQLite names the journal so; a database whose journal could not be made is refused
    // before either is.
    if (SystemError error; !files.fits(s.folder, database_ + "-journal", error)) {
        failure_ = reason_of(error);
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "tambrix-%p", static_cast<void*>(state_.get()));
    name_ = name;
    sqlite3_vfs& vfs = s.vfs;
    vfs.iVersion = 2;
    vfs.szOsFile = std::max(static_cast<int>(sizeof(FolderFile)), s.system->szOsFile);
    vfs.mxPathname = static_cast<int>(sizeof FolderFile{}.name);
    vfs.zName = name_.c_str();
    vfs.pAppData = &s;
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    vfs.xAccess = vfs_access;
    vfs.xFullPathname = vfs_full_pathname;
    vfs.xRandomness = vfs_randomness;
    vfs.xSleep = vfs_sleep;
    vfs.xCurrentTime = vfs_current_time;
    vfs.xGetLastError = vfs_last_error;
    vfs.xCurrentTimeInt64 = vfs_current_time_64;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) {
        name_.clear();
        failure_ = "SQLite took no files of ours";
    }
}

FolderVfs::~FolderVfs() {
    if (!name_.empty()) {
        sqlite3_vfs_unregister(&state_->vfs);
    }
    if (state_->folder != no_folder) {
        state_->files->close_folder(state_->folder);
    }
}

}  // namespace tambrix
