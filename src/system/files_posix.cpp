/*
 * Opens, reads and identifies files through POSIX calls, keeping to descriptors of open
 * directories so that a later step works in the folder an earlier one reached. The path-level
 * operations open a directory, settle the spelling of the last name in it, open the entry and then
 * work out an identity to compare with others. That identity is device and inode, except for
 * character devices and for folders whose names ignore letter case. The case answer is kept per
 * directory for the life of the object. The thin wrappers near the end pass straight to the
 * system, and the operations above call them instead of the system. FileHandle closes the
 * descriptors that are held only for the length of a call.
 */
#include "system/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "system/place_posix.h"

namespace tambrix {

namespace {

// Device and inode together name a file on this system; the name stays empty, so hard links to one
// file compare equal.
FileIdentity identity_from(const struct stat& info) {
    return {
        .device = static_cast<std::uint64_t>(info.st_dev), .file = static_cast<std::uint64_t>(info.st_ino), .name = {}};
}

}  // namespace

// The caller owns the descriptor returned. `from` may also be AT_FDCWD, and an absolute path
// ignores it. Only EACCES leads to the second try; after any other failure errno still tells of
// the first.
int PosixFiles::open_directory(int from, const std::string& path) {
    int fd = openat(from, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) {
        // Write and search but no read: the names in it can still be opened, made and
        // renamed; only a listing of it is refused.
        fd = openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    }
#endif
    return fd;
}

namespace {

// ASCII only and independent of the locale, so the bytes of a UTF-8 sequence pass through
// unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_case(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = lower(c);
    }
    return folded;
}

// Every ASCII letter in the other case; the name itself where it has none.
std::string other_case(std::string_view name) {
    std::string flipped(name);
    for (char& c : flipped) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return flipped;
}

}  // namespace

// Probes with a name the directory really lists: if it lists callers.log, asks for CALLERS.LOG,
// and finding that means case is ignored. Nothing is written to the directory to find out.
bool PosixFiles::names_ignore_case(int directory) {
    struct stat info {};
    if (fstatat(directory, ".", info, 0) != 0) {
        return false;
    }
    // Keyed by device and inode, not by descriptor: descriptor numbers are reused for other
    // directories once closed.
    const std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
    if (const auto known = names_ignore_case_.find(key); known != names_ignore_case_.end()) {
        return known->second;
    }
    const std::vector<std::string> names = names_in(directory);
    // The set holds views into `names`, which must stay unchanged while the set is in use.
    const std::set<std::string_view> listed(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string other = other_case(name);
        // A name without letters (1234) has no other spelling to try. Where both spellings are
        // listed, finding the second proves nothing, as it is an entry of its own.
        if (other == name || listed.count(other) != 0) {
            continue;
        }
        struct stat found {};
        // The entry itself is asked about, so a symbolic link whose target is gone still counts as
        // found.
        if (fstatat(directory, other.c_str(), found, AT_SYMLINK_NOFOLLOW) == 0) {
            return names_ignore_case_[key] = true;
        }
        // Only a plain "no such name" settles it as case-sensitive; after any other error the next
        // name is tried.
        if (errno == ENOENT) {
            return names_ignore_case_[key] = false;
        }
    }
    // Undecided, so not recorded: a directory that is empty now is probed again on the next call,
    // when it may hold a usable name.
    return false;
}

// Given CALLERS.LOG where the directory lists callers.log, returns callers.log. With no match the
// name comes back as given, so a new file gets the spelling asked for.
std::string PosixFiles::entry_name(int directory, const std::string& name) {
    if (name == "." || name == ".." || !names_ignore_case(directory)) {
        return name;
    }
    const std::string folded = lower_case(name);
    std::string spelled = name;
    for (const std::string& entry : names_in(directory)) {
        // An exact match wins even after another spelling has matched, which is why the loop does
        // not stop at the first folded match.
        if (entry == name) {
            return name;
        }
        if (lower_case(entry) == folded) {
            spelled = entry;
        }
    }
    return spelled;
}

std::optional<dev_t> PosixFiles::controlling_terminal() {
    // Its seventh field, "tty_nr", after the command's name in parentheses, which may hold
    // anything: the fields follow the last of them.
    FileHandle stat_file(*this, open("/proc/self/stat", O_RDONLY | O_CLOEXEC, 0));
    if (!stat_file.valid()) {
        return std::nullopt;
    }
    char text[1024];
    // One byte is kept back for the terminator that the string searches below rely on.
    const ssize_t got = pread(stat_file.get(), text, sizeof text - 1, 0);
    if (got <= 0) {
        return std::nullopt;
    }
    text[got] = '\0';
    const char* field = std::strrchr(text, ')');
    if (field == nullptr) {
        return std::nullopt;
    }
    ++field;
    // The state, the parent, the process group and the session come first.
    for (int skipped = 0; skipped < 4 && field != nullptr; ++skipped) {
        // Each step moves to the space before the next field. From the one after ")" in ") S 1 50
        // 50 34819", four steps pass S, 1, 50 and 50 and stop before 34819; strtoll skips the
        // space itself.
        field = std::strchr(field + 1, ' ');
    }
    if (field == nullptr) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long number = std::strtoll(field, &end, 10);
    // Zero is how the kernel says there is no terminal. The range takes in both the signed and the
    // unsigned reading of a 32-bit number, so the cast below loses nothing.
    if (end == field || number == 0 || number < INT_MIN || number > UINT_MAX) {
        return std::nullopt;
    }
    // The kernel's own encoding, printed as a signed number: the major number in bits 8 to
    // 19, the minor in bits 0 to 7 and 20 to 31.
    const auto encoded = static_cast<std::uint32_t>(number);
    // For 34819, which is 0x8803, the major is 0x88 = 136 and the minor is 3: the device of
    // /dev/pts/3. The shift by 12 brings bits 20 to 31 down to bits 8 to 19, above the low eight.
    return makedev((encoded >> 8U) & 0xfffU, (encoded & 0xffU) | ((encoded >> 12U) & 0xfff00U));
}

FileIdentity PosixFiles::identity_of(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) {
        return identity_from(info);
    }
    // A device is what it opens, whatever node names it. /dev/tty opens the process's own
    // terminal, which another name (/dev/pts/3) opens as well.
    dev_t device = info.st_rdev;
    // Device 5,0 is /dev/tty. Where the real terminal cannot be found, it keeps its own number.
    if (device == makedev(5, 0)) {
        device = controlling_terminal().value_or(device);
    }
    // The inode of the node is left out, so two nodes for one device give the same identity.
    return {.device = static_cast<std::uint64_t>(device), .file = 0, .name = device_identity};
}

FileIdentity PosixFiles::identity_at(int directory, const std::string& entry, const struct stat& info) {
    struct stat folder {};
    // Devices are tested first: their identity does not depend on the folder, and the test spares
    // a listing of it. If the folder cannot be described, the file's own numbers have to do.
    if (S_ISCHR(info.st_mode) || !names_ignore_case(directory) || fstatat(directory, ".", folder, 0) != 0) {
        return identity_of(info);
    }
    // CALLERS.LOG and callers.log in one such folder both give the folder's numbers and
    // "callers.log", whatever inode each spelling shows.
    return {.device = static_cast<std::uint64_t>(folder.st_dev),
            .file = static_cast<std::uint64_t>(folder.st_ino),
            .name = lower_case(entry)};
}

OpenedFolder PosixFiles::open_folder(FolderId from, const std::string& path) {
    // As chdir(""): no folder has no name.
    if (path.empty()) {
        return {.error = {ENOENT}};
    }
    const int fd = open_directory(descriptor_of(from), path);
    if (fd < 0) {
        return {.error = {errno}};
    }
    // The folder id is the descriptor itself, and it stays open until close_folder.
    return {.folder = fd, .error = {}};
}

void PosixFiles::close_folder(FolderId folder) {
    close(static_cast<int>(folder));
}

OpenedFile PosixFiles::open_to_read(FolderId folder, const std::string& name) {
    // Splits at the last slash: "logs/callers.log" opens the directory "logs" and then looks for
    // callers.log in it, while "/callers.log" starts from the root. Without a slash the folder's
    // own descriptor serves, and `directory` stays empty so that it is not closed here.
    const auto slash = name.rfind('/');
    FileHandle directory(*this, -1);
    int from = descriptor_of(folder);
    std::string last = name;
    if (slash != std::string::npos) {
        directory = FileHandle(*this, open_directory(from, slash == 0 ? "/" : name.substr(0, slash)));
        if (!directory.valid()) {
            return {.error = {errno}};
        }
        from = directory.get();
        last = name.substr(slash + 1);
    }
    // A name ending in a slash, such as "logs/", can only mean a directory.
    if (last.empty()) {
        return {.error = {name.empty() ? ENOENT : EISDIR}};
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
    const int fd = openat(from, entry_name(from, last).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        return {.error = {errno}};
    }
    struct stat info {};
    if (fstat(fd, info) != 0) {
        // Taken before close, which may set errno anew.
        const SystemError error{errno};
        close(fd);
        return {.error = error};
    }
    // Only a regular file has a size and offsets to read at. Error 0 marks a refusal that no
    // system call reported.
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return {.error = {S_ISDIR(info.st_mode) ? EISDIR : 0}};
    }
    // The log is known as the outputs are: where it is the file its name leads to now, as
    // that name's directory tells it.
    std::optional<FileIdentity> identity = identity_from(info);
    Place place{FileHandle(*this, -1), {}};
    // The name is looked up a second time after the open, so it may lead elsewhere by now. Its
    // folder's rules are applied only if device and inode still match the open file; otherwise the
    // plain identity stands.
    if (find_place(*this, from, last, place).result == ReplaceResult::ok && place.exists &&
        place.old.st_dev == info.st_dev && place.old.st_ino == info.st_ino) {
        identity = identity_at(place.directory.get(), place.name, info);
    }
    return {.file = fd, .size = info.st_size, .error = {}, .identity = identity};
}

std::optional<FileIdentity> PosixFiles::identity_of_standard(int stream) {
    return identity_of_descriptor(stream);
}

std::optional<FileIdentity> PosixFiles::identity_of_descriptor(int fd) {
    struct stat info {};
    if (fstat(fd, info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return identity_of(info);
    }
    // Where names ignore case, each spelling may show an inode number of its own, and the
    // listing holds none of the one the file was opened by (`>CALLERS.LOG` for callers.log):
    // the file is known by its folder and that name, as the outputs are, where the name
    // still leads to it.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlinkat(AT_FDCWD, link.c_str(), path.data(), path.size());
    // readlink adds no terminator and cuts a long target without saying so, so a result that fills
    // the buffer may be incomplete and is not used.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        return identity_from(info);
    }
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    FileHandle directory(*this, open_directory(AT_FDCWD, slash == 0 ? "/" : path.substr(0, slash)));
    const std::string name = path.substr(slash + 1);
    struct stat there {};
    // The kernel marks the link of a removed file with " (deleted)", and a renamed or replaced
    // file no longer matches. Comparing device and inode catches these, and the descriptor's own
    // numbers are used instead.
    if (!directory.valid() || name.empty() || fstatat(directory.get(), name.c_str(), there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_dev != info.st_dev || there.st_ino != info.st_ino) {
        return identity_from(info);
    }
    return identity_at(directory.get(), name, info);
}

ReadResult PosixFiles::read_at(FileId file, char* data, std::size_t size, std::int64_t offset) {
    // A read interrupted by a signal before it got anything is simply repeated. A count of 0 is
    // the end of the file, and a count below `size` is no failure. The offset goes with each call,
    // so the descriptor's position is neither used nor moved.
    for (;;) {
        const ssize_t got = pread(static_cast<int>(file), data, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return {.count = static_cast<std::size_t>(got), .failed = false, .error = {}};
        }
        if (errno != EINTR) {
            return {.failed = true, .error = {errno}};
        }
    }
}

void PosixFiles::close_file(FileId file) {
    close(static_cast<int>(file));
}

int PosixFiles::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int PosixFiles::openat(int directory, const char* name, int flags, mode_t mode) {
    return ::openat(directory, name, flags, mode);
}
int PosixFiles::fstat(int fd, struct stat& info) {
    return ::fstat(fd, &info);
}
int PosixFiles::fstatat(int directory, const char* name, struct stat& info, int flags) {
    return ::fstatat(directory, name, &info, flags);
}
ssize_t PosixFiles::readlinkat(int directory, const char* name, char* target, std::size_t size) {
    return ::readlinkat(directory, name, target, size);
}
ssize_t PosixFiles::pread(int fd, void* data, std::size_t size, off_t offset) {
    return ::pread(fd, data, size, offset);
}
ssize_t PosixFiles::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int PosixFiles::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int PosixFiles::fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}
int PosixFiles::dup(int fd) {
    // Plain dup would clear close-on-exec on the copy and let it pass to a program started later.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
int PosixFiles::set_blocking(int fd) {
    // The present flags are read first so that the others, O_APPEND for one, survive the change.
    // They belong to the open file description, so duplicates of the descriptor see the change
    // too.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}
int PosixFiles::lock(int fd, bool exclusive) {
#ifdef F_OFD_SETLK
    // Start and length stay zero, which covers the whole file however far it grows. The system
    // also requires l_pid to be zero for this kind of lock.
    struct flock range {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &range);
#else
    // flock's locks are the open file description's too.
    return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
#endif
}
int PosixFiles::fsync(int fd) {
    return ::fsync(fd);
}
int PosixFiles::close(int fd) {
    return ::close(fd);
}
int PosixFiles::renameat(int from_directory, const char* from, int to_directory, const char* to) {
    return ::renameat(from_directory, from, to_directory, to);
}
int PosixFiles::unlinkat(int directory, const char* name, int flags) {
    return ::unlinkat(directory, name, flags);
}
int PosixFiles::faccessat(int directory, const char* name, int mode, int flags) {
    return ::faccessat(directory, name, mode, flags);
}
std::vector<std::string> PosixFiles::names_in(int directory) {
    std::vector<std::string> names;
    // A descriptor of its own: closedir closes it.
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening "." anew also gives the listing a position of its own, so each call starts at the
    // first entry. A directory that may be searched but not read fails here and yields no names.
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            // Copied at once, since the next readdir may overwrite the entry.
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    return names;
}
std::vector<std::string> PosixFiles::names_in_folder(FolderId folder) {
    return names_in(descriptor_of(folder));
}
// Signal 0 delivers nothing; the system only checks that the process is there and may be
// signalled.
bool PosixFiles::process_exists(pid_t pid) {
    // EPERM: it exists, as another user's.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}
std::string PosixFiles::user_name(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings of the entry lie in `buffer`, so the name is copied out before that goes. An
    // entry too large for the buffer counts as no name.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0') {
        return found->pw_name;
    }
    return std::to_string(uid);
}

uid_t PosixFiles::geteuid() {
    return ::geteuid();
}

bool FileHandle::close() {
    if (fd_ < 0) {
        return true;
    }
    const int fd = fd_;
    // Cleared before the close, so that a failed close is not tried again on a number that may
    // already belong to another file.
    fd_ = -1;
    return files_->close(fd) == 0;
}

void FileHandle::reset() {
    // For the destructor and for move assignment, which cannot report a failure. Code that must
    // know whether the close succeeded calls close() itself first.
    static_cast<void>(close());
}

std::unique_ptr<Files> platform_files() {
    return std::make_unique<PosixFiles>();
}

}  // namespace tambrix
