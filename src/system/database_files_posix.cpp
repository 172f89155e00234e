/*
 * Serves a database's file requests with POSIX calls on descriptors. find turns a name into an
 * open folder and the last name in it, and open, remove and exists then work from that pair, so
 * the path to the folder is not walked again. Reads and writes carry their own offsets, so calls
 * share no file position. Failures come back as errno codes, which the two functions at the end
 * sort for the caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/database_files.h"
#include "system/files_posix.h"
#include "system/place_posix.h"

namespace tambrix {

namespace {

class PosixDatabaseFiles final : public DatabaseFiles {
public:
    // The walk a bulletin's name takes (find_place): each link from the directory it stands
    // in, by the same rules of whose links are followed.
    Place find(FolderId folder, const std::string& name) override {
        // The qualified name is the walk's own record; plain Place in this class means the nested
        // result type. It starts with no folder, as -1 is no descriptor.
        tambrix::Place place{FileHandle(files_, -1), {}};
        if (const Replacement found = find_place(files_, descriptor_of(folder), name, place);
            found.result != ReplaceResult::ok) {
            return {.folder = no_folder, .name = {}, .error = found.error, .why = found.why};
        }
        // A name that does not exist yet passes, so that open can create it; one that exists must
        // be a regular file. Only a directory has an errno of its own here, other kinds go back
        // with code 0.
        if (place.exists && !S_ISREG(place.old.st_mode)) {
            return {.folder = no_folder, .name = {}, .error = {S_ISDIR(place.old.st_mode) ? EISDIR : 0}, .why = {}};
        }
        // The handle gives up its descriptor here, so the folder outlives this call and belongs to
        // the caller until close_folder.
        return {.folder = place.directory.release(), .name = place.name, .error = {}, .why = {}};
    }
    void close_folder(FolderId folder) override { ::close(static_cast<int>(folder)); }
    bool fits(FolderId folder, const std::string& name, SystemError& error) override {
        // fpathconf answers -1 where there is no limit or none can be told, and the name then
        // passes. The size counts bytes: with a limit of 255, a name of 255 fits and one of 256
        // gets ENAMETOOLONG.
        const long longest = ::fpathconf(static_cast<int>(folder), _PC_NAME_MAX);
        if (longest > 0 && name.size() > static_cast<std::size_t>(longest)) {
            error = {ENAMETOOLONG};
            return false;
        }
        return true;
    }
    FileId open(FolderId folder, const std::string& name, bool create, FileId like, SystemError& error) override {
        struct stat model {};
        // Without a model, or when it cannot be examined, a new file gets 0644 less the umask and
        // keeps its maker as owner.
        const bool modelled = like != no_file && ::fstat(static_cast<int>(like), &model) == 0;
        int fd = -1;
        do {
            // O_EXCL makes success with create mean that this very call made the file, which the
            // steps on permissions and owner below depend on. O_NOFOLLOW refuses a link as the
            // last name. The mask drops the file type from the mode: 0100664 becomes 0664, which a
            // umask of 022 cuts to 0644 until fchmod restores it.
            fd = ::openat(descriptor_of(folder), name.c_str(),
                          O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0),
                          modelled ? model.st_mode & 07777 : 0644);
        } while (fd < 0 && errno == EINTR);
        const bool made = fd >= 0 && create;
        // Something already has the name, so it is opened as it stands, without O_CREAT. made
        // stays false, and an existing file keeps its own permissions and owner.
        if (fd < 0 && create && errno == EEXIST) {
            do {
                fd = ::openat(descriptor_of(folder), name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
            } while (fd < 0 && errno == EINTR);
        }
        if (fd < 0) {
            error = {errno};
            return no_file;
        }
        struct stat info {};
        // Asked of the descriptor, not the name, so the answer is about the file actually opened
        // even if the name changes meanwhile.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = {S_ISDIR(info.st_mode) ? EISDIR : 0};
            ::close(fd);
            return no_file;
        }
        if (made && modelled) {
            // The umask may have taken bits away; another user's run finds the journal it
            // must roll back as it finds the database. Where the owner cannot be given, the
            // file stays its maker's.
            static_cast<void>(::fchmod(fd, model.st_mode & 07777));
            if (info.st_uid != model.st_uid || info.st_gid != model.st_gid) {
                const int given = ::fchown(fd, model.st_uid, model.st_gid);
                static_cast<void>(given);
            }
        }
        return fd;
    }
    void close(FileId file) override { ::close(static_cast<int>(file)); }
    ReadResult read(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        std::size_t done = 0;
        while (done < size) {
            // pread may return less than asked, so the loop goes on from what is done. Asking for
            // 100 bytes at offset 4060 of a 4096 byte file gets 36, then 0, and returns a count of
            // 36 without failure.
            const ssize_t got =
                ::pread(static_cast<int>(file), data + done, size - done, offset + static_cast<std::int64_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return {.count = done, .failed = true, .error = {errno}};
            }
            if (got == 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return {.count = done, .failed = false, .error = {}};
    }
    bool write(FileId file, const char* data, std::size_t size, std::int64_t offset, SystemError& error) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t put =
                ::pwrite(static_cast<int>(file), data + done, size - done, offset + static_cast<std::int64_t>(done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            // A write that takes nothing counts as a full disk; going round again could loop
            // forever. Bytes written before a failure stay in the file.
            if (put <= 0) {
                error = {put < 0 ? errno : ENOSPC};
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        return true;
    }
    bool truncate(FileId file, std::int64_t size, SystemError& error) override {
        if (::ftruncate(static_cast<int>(file), size) != 0) {
            error = {errno};
            return false;
        }
        return true;
    }
    bool sync(FileId file, SystemError& error) override {
        if (::fsync(static_cast<int>(file)) != 0) {
            error = {errno};
            return false;
        }
        return true;
    }
    bool size(FileId file, std::int64_t& size, SystemError& error) override {
        struct stat info {};
        if (::fstat(static_cast<int>(file), &info) != 0) {
            error = {errno};
            return false;
        }
        size = info.st_size;
        return true;
    }
    // Locks of the open file description: they conflict with the record locks that another
    // program's database library takes, and no other descriptor of ours can drop them.
    Locked lock(FileId file, LockKind kind, std::int64_t start, std::int64_t length) override {
        // Zeroed as a whole because the open file description locks require l_pid to be 0. A
        // length of 0 would reach to the end of the file, however far it grows.
        struct flock range {};
        // The new kind replaces the old one on the range in one call, so a read lock becomes a
        // write lock without being let go first, and a refusal leaves the old lock in place.
        range.l_type = kind == LockKind::read ? F_RDLCK : kind == LockKind::write ? F_WRLCK : F_UNLCK;
        range.l_whence = SEEK_SET;
        range.l_start = start;
        range.l_len = length;
        int result = 0;
        do {
            result = ::fcntl(static_cast<int>(file), F_OFD_SETLK, &range);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return Locked::ok;
        }
        // POSIX allows either code for a conflicting lock, so both mean busy; anything else is a
        // real failure.
        return errno == EAGAIN || errno == EACCES ? Locked::busy : Locked::failed;
    }
    // A read lock would be refused by a write lock alone: readers do not count.
    bool locked_by_another(FileId file, std::int64_t start, std::int64_t length) override {
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = start;
        range.l_len = length;
        if (::fcntl(static_cast<int>(file), F_OFD_GETLK, &range) != 0) {
            return false;
        }
        // The system changes the type to F_UNLCK when nothing stands in the way, and otherwise
        // fills in the conflicting lock. Locks taken through this same open file do not conflict
        // with the question.
        return range.l_type != F_UNLCK;
    }
    bool remove(FolderId folder, const std::string& name, SystemError& error) override {
        // With no flags this removes a link itself, not its target, and refuses a directory.
        if (::unlinkat(descriptor_of(folder), name.c_str(), 0) != 0) {
            error = {errno};
            return false;
        }
        return true;
    }
    bool exists(FolderId folder, const std::string& name) override {
        struct stat info {};
        // An empty file counts as absent: a size of 0 answers false just as a missing name does.
        return ::fstatat(descriptor_of(folder), name.c_str(), &info, 0) == 0 && info.st_size > 0;
    }
    void sync_folder(FolderId folder) override {
        // The folder is opened afresh for reading just for the flush, and closed again; the
        // caller's descriptor is left alone. Nothing is reported if this fails.
        const int fd = ::openat(descriptor_of(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

private:
    // Needed only by find, for the walk and the handle that holds its folder.
    PosixFiles files_;
};

}  // namespace

std::unique_ptr<DatabaseFiles> platform_database_files() {
    return std::make_unique<PosixDatabaseFiles>();
}

bool is_disk_full(SystemError error) {
    // A used-up quota counts as a full disk too, as does the ENOSPC that write sets when no bytes
    // were taken.
    return error.code == ENOSPC || error.code == EDQUOT;
}

bool is_no_such_file(SystemError error) {
    return error.code == ENOENT;
}

}  // namespace tambrix
