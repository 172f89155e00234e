#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/ending_signals.h"
#include "system/files_posix.h"
#include "system/place_posix.h"
#include "system/temporary_names.h"

namespace tambrix {

namespace {

constexpr int most_links = 40;

// A name split at its last slash: the directory ("." for none, "/" for the root) and the
// last component.
struct Split {
    std::string directory;
    std::string name;
};

Split split(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The rule the kernel applies to open() (fs.protected_symlinks): in a sticky directory that
// anyone may write, a link is followed only when it belongs to whoever follows it or to the
// directory's owner; another user's planted link could lead anywhere.
bool may_follow(PosixFiles& files, int directory, const struct stat& link) {
    struct stat info {};
    if (files.fstat(directory, info) != 0) {
        return false;
    }
    const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == files.geteuid() || link.st_uid == info.st_uid;
}

// A link leads where its owner chose, and root would write wherever any user's link led it
// (another user's file, a file to be made where that user may not make one). So a link is
// followed only when it belongs to whoever follows it, to root, or to the owner of the file
// it leads to; a link that leads to no file yet only when it is the follower's or root's.
// `owners`: the owners of the links followed on the way to `place`.
Replacement links_trusted(PosixFiles& files, const std::vector<uid_t>& owners, const Place& place) {
    const uid_t user = files.geteuid();
    for (const uid_t owner : owners) {
        if (owner == user || owner == 0 || (place.exists && owner == place.old.st_uid)) {
            continue;
        }
        Replacement refused(ReplaceResult::cannot_open, {EACCES});
        refused.why =
            "link owned by " + files.user_name(owner) +
            (place.exists ? " leads to a file of " + files.user_name(place.old.st_uid) : " leads to no file yet");
        return refused;
    }
    return {};
}

FileIdentity identity_from(const struct stat& info, std::string name = {}) {
    return {.device = static_cast<std::uint64_t>(info.st_dev),
            .file = static_cast<std::uint64_t>(info.st_ino),
            .name = std::move(name)};
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process id in the name of a temporary file (temporary_names.h), or in the form that
// earlier releases made from the file's own name, ".NAME.tmp<pid>-<n>", whose leftovers go
// too; 0 for a name of any other shape.
pid_t temporary_owner(std::string_view entry, std::string_view name) {
    if (const std::optional<std::uint32_t> pid = temporary_name_owner(entry)) {
        return *pid <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<pid_t>(*pid) : 0;
    }
    const std::string_view prefix = ".tmp";
    if (entry.size() <= name.size() + 1 + prefix.size() || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry.substr(1 + name.size(), prefix.size()) != prefix) {
        return 0;
    }
    entry.remove_prefix(1 + name.size() + prefix.size());
    const auto dash = entry.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == entry.size()) {
        return 0;
    }
    for (const char c : entry) {
        if ((c < '0' || c > '9') && c != '-') {
            return 0;
        }
    }
    if (entry.find('-', dash + 1) != std::string_view::npos) {
        return 0;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + dash, pid);
    return error == std::errc() && end == entry.data() + dash ? pid : 0;
}

// What no handler can stop (SIGKILL, a hard CPU limit, a power cut) leaves a temporary file
// behind; a later run removes those of the folder that are its user's own regular files and
// whose lock it can take: a run at work holds one on its temporary file for as long as the
// file exists, whatever its process id means here (another pid namespace, another host on a
// shared disk). A process alive under the id in the name is a second opinion only, for
// what a run that took no lock (a file system without locks) may still be writing.
void remove_stale_temporaries(PosixFiles& files, int directory, const std::string& name) {
    for (const std::string& entry : files.names_in(directory)) {
        const pid_t pid = temporary_owner(entry, name);
        if (pid <= 0 || pid == getpid()) {
            continue;
        }
        struct stat listed {};
        if (files.fstatat(directory, entry.c_str(), listed, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(listed.st_mode) ||
            listed.st_uid != files.geteuid()) {
            continue;
        }
        FileHandle file(files, files.openat(directory, entry.c_str(),
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        struct stat opened {};
        if (!file.valid() || files.fstat(file.get(), opened) != 0 || !same_file(opened, listed) ||
            files.lock(file.get(), false) != 0 || files.process_exists(pid)) {
            continue;
        }
        // Still the file that was locked: none made under that name meanwhile is removed.
        struct stat now {};
        if (files.fstatat(directory, entry.c_str(), now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, opened)) {
            files.unlinkat(directory, entry.c_str(), 0);
        }
    }
}

// Takes the lock that marks a temporary file as at work, and makes sure that the file
// locked is the one still under its name: a run that judged it stale, in the moment between
// its making and the lock, took the lock first and removes it (EEXIST then, as for a name
// taken). A file system without locks is no reason to stop. 0, or the errno of the failure.
int claim_temporary(PosixFiles& files, int directory, const std::string& temp, int fd, struct stat& made) {
    if (files.lock(fd, true) != 0) {
        if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES) {
            return EEXIST;
        }
        if (errno == EINTR || errno == EIO) {
            return errno;
        }
    }
    struct stat named {};
    if (files.fstat(fd, made) != 0 || files.fstatat(directory, temp.c_str(), named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? EEXIST : errno;
    }
    return same_file(made, named) ? 0 : EEXIST;
}

// A cleanup that held the lock of a temporary file for a moment, and found its maker alive,
// leaves it: its maker removes it, while it is still the file made, as only its maker ever
// makes a file under that name.
void remove_own_temporary(PosixFiles& files, int directory, const std::string& temp, int fd) {
    struct stat opened {};
    struct stat named {};
    if (files.fstat(fd, opened) == 0 && files.fstatat(directory, temp.c_str(), named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, named)) {
        files.unlinkat(directory, temp.c_str(), 0);
    }
}

// Each step notes the reason of the call that failed, for the error line.
bool write_all(PosixFiles& files, int fd, std::string_view bytes, SystemError& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = files.write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = {errno};
            return false;
        }
        if (wrote == 0) {
            error = {};
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool finish_file(PosixFiles& files, FileHandle& file, std::string_view bytes, SystemError& error) {
    bool written = write_all(files, file.get(), bytes, error);
    if (written && files.fsync(file.get()) != 0) {
        error = {errno};
        written = false;
    }
    if (!file.close()) {
        if (written) {
            error = {errno};
        }
        return false;
    }
    return written;
}

// The old file's owner and group for the new one, as rewriting it in place would keep them.
// Only root or the owner may give them; where the process may not, the file is written all
// the same and the caller says so.
std::optional<SystemError> keep_owner(PosixFiles& files, int fd, const struct stat& made, const struct stat& old) {
    if ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) || files.fchown(fd, old.st_uid, old.st_gid) == 0) {
        return std::nullopt;
    }
    return SystemError{errno};
}

Replacement replace_in(PosixFiles& files, const Place& place, std::string_view bytes) {
    const int dir = place.directory.get();
    const char* name = place.name.c_str();
    const struct stat& old = place.old;
    const bool exists = place.exists;
    if (exists && !S_ISREG(old.st_mode)) {
        return {ReplaceResult::cannot_open, {S_ISDIR(old.st_mode) ? EISDIR : 0}};
    }
    if (exists && files.faccessat(dir, name, W_OK, 0) != 0) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    remove_stale_temporaries(files, dir, place.name);

    // While a temporary file exists, the signals that end a run wait: the temporary file is
    // gone or renamed by the time one is delivered.
    const HoldEndingSignals signals_wait;
    std::string temp;
    int fd = -1;
    struct stat made {};
    SystemError error;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporary_name(static_cast<std::uint32_t>(getpid()), attempt);
        // 0666 and the umask: the permissions a plain create gives a new file.
        fd = files.openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0) {
            error = {errno};
            if (errno != EEXIST && errno != EINTR) {
                break;
            }
        } else if (const int claimed = claim_temporary(files, dir, temp, fd, made); claimed != 0) {
            // Another run is taking it away, or only looking at it: the next name is ours. Any
            // other failure leaves nothing behind.
            if (claimed != EEXIST) {
                files.unlinkat(dir, temp.c_str(), 0);
            } else {
                remove_own_temporary(files, dir, temp, fd);
            }
            files.close(fd);
            fd = -1;
            error = {claimed};
            if (claimed != EEXIST && claimed != EINTR) {
                break;
            }
        }
    }
    // Rewriting in place instead could lose the old bulletin to a failure part way.
    if (fd < 0) {
        return {ReplaceResult::cannot_open, error};
    }
    FileHandle file(files, fd);
    // The lock goes with the last descriptor of the file: this one keeps it past the close
    // that reports the write's last errors, until the rename is done.
    FileHandle lock_keeper(files, files.dup(fd));
    Replacement done;
    done.made = files.identity_at(dir, place.name, made);
    if (exists) {
        done.owner_not_kept = keep_owner(files, file.get(), made, old);
    }
    // Rewriting an existing file keeps its permissions; the replacement keeps them too, set
    // after the owner, whose change clears the set-id bits.
    bool ok = !exists || files.fchmod(file.get(), old.st_mode & 07777) == 0;
    if (!ok) {
        error = {errno};
    }
    ok = ok && finish_file(files, file, bytes, error);
    // Whatever stands under the name now is what the rename replaces: a link planted there
    // meanwhile is replaced itself, never followed.
    if (ok && files.renameat(dir, temp.c_str(), dir, name) != 0) {
        error = {errno};
        ok = false;
    }
    if (!ok) {
        file.reset();
        files.unlinkat(dir, temp.c_str(), 0);
        return {ReplaceResult::cannot_write, error};
    }
    // Some file systems cannot sync a directory; the file itself is already safe.
    static_cast<void>(files.fsync(dir));
    done.held = lock_keeper.release();
    return done;
}

}  // namespace

// Every step is taken from the directory it stands in, held open, so a directory renamed or
// a link swapped meanwhile cannot redirect it.
Replacement find_place(PosixFiles& files, int from, const std::string& path, Place& place) {
    if (path.empty()) {
        return {ReplaceResult::cannot_open, {ENOENT}};
    }
    const Split first = split(path);
    place.directory = FileHandle(files, files.open_directory(from, first.directory));
    if (!place.directory.valid()) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    if (first.name.empty()) {
        // "dir/": a directory, which no file can replace.
        return {ReplaceResult::cannot_open, {EISDIR}};
    }
    place.name = files.entry_name(place.directory.get(), first.name);
    std::vector<uid_t> link_owners;
    for (int hop = 0;; ++hop) {
        struct stat& info = place.old;
        // Only a name known to be free is free: a stat that fails otherwise could hide a file
        // that may not be written.
        if (files.fstatat(place.directory.get(), place.name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? links_trusted(files, link_owners, place)
                                   : Replacement{ReplaceResult::cannot_open, {errno}};
        }
        if (!S_ISLNK(info.st_mode)) {
            place.exists = true;
            return links_trusted(files, link_owners, place);
        }
        link_owners.push_back(info.st_uid);
        if (hop == most_links) {
            return {ReplaceResult::cannot_open, {ELOOP}};
        }
        if (!may_follow(files, place.directory.get(), info)) {
            return {ReplaceResult::cannot_open, {EACCES}};
        }
        struct stat followed {};
        if (files.fstatat(place.directory.get(), place.name.c_str(), followed, 0) == 0 && !S_ISREG(followed.st_mode) &&
            !S_ISDIR(followed.st_mode)) {
            place.old = followed;
            place.exists = true;
            place.through_link = true;
            return links_trusted(files, link_owners, place);
        }
        char target[PATH_MAX];
        const ssize_t size = files.readlinkat(place.directory.get(), place.name.c_str(), target, sizeof target);
        if (size < 0) {
            return {ReplaceResult::cannot_open, {errno}};
        }
        if (size == 0 || static_cast<std::size_t>(size) >= sizeof target) {
            return {ReplaceResult::cannot_open, {size == 0 ? ENOENT : ENAMETOOLONG}};
        }
        const Split next = split(std::string(target, static_cast<std::size_t>(size)));
        if (next.name.empty()) {
            return {ReplaceResult::cannot_open, {EISDIR}};
        }
        if (next.directory != ".") {
            // An absolute directory is taken from the root whatever the descriptor.
            FileHandle directory(files, files.open_directory(place.directory.get(), next.directory));
            if (!directory.valid()) {
                return {ReplaceResult::cannot_open, {errno}};
            }
            std::swap(place.directory, directory);
        }
        place.name = files.entry_name(place.directory.get(), next.name);
    }
}

LookUp PosixFiles::look_up(FolderId folder, const std::string& name) {
    Place place{FileHandle(*this, -1), {}};
    if (Replacement found = find_place(*this, descriptor_of(folder), name, place); found.result != ReplaceResult::ok) {
        return {.kind = FileKind::missing, .identity = {}, .failed = true, .error = found.error};
    }
    if (!place.exists) {
        struct stat directory {};
        if (fstat(place.directory.get(), directory) != 0) {
            return {.kind = FileKind::missing, .identity = {}, .failed = true, .error = {errno}};
        }
        // Where names ignore case, every spelling of the name is this one file to be.
        FileIdentity identity = identity_at(place.directory.get(), place.name, directory);
        if (identity.name.empty()) {
            identity = identity_from(directory, place.name);
        }
        return {.kind = FileKind::missing, .identity = identity, .failed = false, .error = {}};
    }
    const mode_t type = place.old.st_mode & S_IFMT;
    const FileKind kind = type == S_IFREG                      ? FileKind::regular
                          : type == S_IFDIR                    ? FileKind::directory
                          : type == S_IFIFO || type == S_IFCHR ? FileKind::stream
                                                               : FileKind::other;
    return {.kind = kind,
            .identity = identity_at(place.directory.get(), place.name, place.old),
            .failed = false,
            .error = {}};
}

Replacement PosixFiles::replace(FolderId folder, const std::string& name, std::string_view bytes,
                                std::span<const FileIdentity> keep) {
    Place place{FileHandle(*this, -1), {}};
    if (Replacement found = find_place(*this, descriptor_of(folder), name, place); found.result != ReplaceResult::ok) {
        return found;
    }
    if (place.exists) {
        const FileIdentity identity = identity_at(place.directory.get(), place.name, place.old);
        for (std::size_t i = 0; i < keep.size(); ++i) {
            if (keep[i] == identity) {
                Replacement refused(ReplaceResult::kept, {});
                refused.kept = i;
                return refused;
            }
        }
    }
    return replace_in(*this, place, bytes);
}

Replacement PosixFiles::stream(FolderId folder, const std::string& name, std::string_view bytes) {
    Place place{FileHandle(*this, -1), {}};
    if (Replacement found = find_place(*this, descriptor_of(folder), name, place); found.result != ReplaceResult::ok) {
        return found;
    }
    if (!place.exists) {
        return {ReplaceResult::cannot_open, {ENOENT}};
    }
    // Without a reader a FIFO refuses at once (ENXIO) instead of waiting for one.
    FileHandle file(
        *this,
        openat(place.directory.get(), place.name.c_str(),
               O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (place.through_link ? 0 : O_NOFOLLOW), 0));
    if (!file.valid()) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    struct stat info {};
    if (fstat(file.get(), info) != 0) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    // A regular file here now would be written in place, which no output of a run is.
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        return {ReplaceResult::cannot_open, {}};
    }
    // The reader is there: from now on a full pipe waits for it rather than failing.
    if (set_blocking(file.get()) != 0) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    SystemError error;
    const bool written = write_all(*this, file.get(), bytes, error);
    if (!file.close() && written) {
        error = {errno};
        return {ReplaceResult::cannot_write, error};
    }
    return written ? Replacement{} : Replacement{ReplaceResult::cannot_write, error};
}

}  // namespace tambrix
