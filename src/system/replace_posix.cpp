#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "system/ending_signals.h"
#include "system/files_posix.h"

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

// Where the bulletin goes: its directory, held open, its name in it, and what stands there
// now if anything does.
struct Place {
    FileHandle directory;
    std::string name;
    bool exists = false;
    struct stat old {};
};

int open_directory(PosixFiles& files, int from, const std::string& directory) {
    return files.openat(from, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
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

// Follows a bulletin that is a symbolic link, as far as links go: a link stays one, and the
// file it points at is what gets replaced. Every step is taken from the directory it stands
// in, held open, so a directory renamed or a link swapped meanwhile cannot redirect it.
Replacement find_place(PosixFiles& files, const std::string& path, Place& place) {
    const Split first = split(path);
    place.directory = FileHandle(files, open_directory(files, AT_FDCWD, first.directory));
    if (!place.directory.valid()) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    place.name = first.name;
    for (int hop = 0;; ++hop) {
        struct stat& info = place.old;
        // Only a name known to be free is free: a stat that fails otherwise could hide a file
        // that may not be written.
        if (files.fstatat(place.directory.get(), place.name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? Replacement{} : Replacement{ReplaceResult::cannot_open, {errno}};
        }
        if (!S_ISLNK(info.st_mode)) {
            place.exists = true;
            return {};
        }
        if (hop == most_links) {
            return {ReplaceResult::cannot_open, {ELOOP}};
        }
        if (!may_follow(files, place.directory.get(), info)) {
            return {ReplaceResult::cannot_open, {EACCES}};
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
            // "dir/": a directory, which no bulletin can replace.
            return {ReplaceResult::cannot_open, {EISDIR}};
        }
        if (next.directory != ".") {
            // An absolute directory is taken from the root whatever the descriptor.
            FileHandle directory(files, open_directory(files, place.directory.get(), next.directory));
            if (!directory.valid()) {
                return {ReplaceResult::cannot_open, {errno}};
            }
            std::swap(place.directory, directory);
        }
        place.name = next.name;
    }
}

// ".NAME.tmp<pid>-<n>": the process id in it, or 0 for a name of another shape.
pid_t temporary_owner(std::string_view entry, std::string_view name) {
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
// behind; a later run removes those of this name whose process is gone. One whose process
// still lives may be another run at work, and another user's is not ours to remove.
void remove_stale_temporaries(PosixFiles& files, int directory, const std::string& name) {
    for (const std::string& entry : files.names_in(directory)) {
        const pid_t pid = temporary_owner(entry, name);
        if (pid <= 0 || pid == getpid() || files.process_exists(pid)) {
            continue;
        }
        struct stat info {};
        if (files.fstatat(directory, entry.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == files.geteuid()) {
            files.unlinkat(directory, entry.c_str(), 0);
        }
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
    const std::string prefix = "." + place.name + ".tmp" + std::to_string(getpid()) + "-";

    // While a temporary file exists, the signals that end a run wait: the temporary file is
    // gone or renamed by the time one is delivered.
    const HoldEndingSignals signals_wait;
    std::string temp;
    int fd = -1;
    SystemError error;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(attempt);
        // 0666 and the umask: the permissions a plain create gives a new file.
        fd = files.openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        if (fd < 0) {
            error = {errno};
            if (errno != EEXIST && errno != EINTR) {
                break;
            }
        }
    }
    // Rewriting in place instead could lose the old bulletin to a failure part way.
    if (fd < 0) {
        return {ReplaceResult::cannot_open, error};
    }
    FileHandle file(files, fd);
    // Rewriting an existing file keeps its permissions; the replacement keeps them too.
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
    return {};
}

}  // namespace

Replacement PosixFiles::replace(const std::string& path, std::string_view bytes) {
    Place place{FileHandle(*this, -1), {}};
    if (const Replacement found = find_place(*this, path, place); found.result != ReplaceResult::ok) {
        return found;
    }
    return replace_in(*this, place, bytes);
}

}  // namespace tambrix
