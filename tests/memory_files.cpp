#include "memory_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>

namespace tambrix::test {

namespace {

// Names are kept as written from "/" or, for relative paths, from ".": "/bbs/time.bul",
// "callers.log".
std::string parent_of(const std::string& name) {
    // Works on the text alone: "/bbs/time.bul" gives "/bbs", "/bbs" gives "/", "callers.log" gives
    // ".". Both "/" and "." are their own parents, so ".." at a root stays there.
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : name.substr(0, slash);
}

// Leaves out a leading "./" and a doubled "/", so that a file has one spelling as a key of
// `names_`: "." with "callers.log" gives "callers.log", "/" with "bbs" gives "/bbs".
std::string join(const std::string& directory, const std::string& entry) {
    if (directory == "/") {
        return "/" + entry;
    }
    return directory == "." ? entry : directory + "/" + entry;
}

// Splits at slashes, dropping empty parts and "." but keeping "..", which `resolve` must apply
// after links are followed. "/bbs//./log/.." gives "bbs", "log", "..".
std::deque<std::string> components(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t at = 0;
    // When no slash is left, `slash` becomes the length and `at` one more than that, which ends
    // the loop; an empty path passes once and adds nothing.
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            std::string part = path.substr(at, slash - at);
            if (part != ".") {
                parts.push_back(std::move(part));
            }
        }
        at = slash + 1;
    }
    return parts;
}

// Returns -1 so that a caller can set errno and leave in one statement.
int fail_with(int error) {
    errno = error;
    return -1;
}

// The links one `resolve` may follow: the fortieth is still followed, the next gives ELOOP, so
// links in a circle end.
constexpr int most_links = 40;

}  // namespace

MemoryFiles::MemoryFiles() {
    // Both starting points of `resolve` need an inode, since `directory_change_error` looks up the
    // parent and would report ENOENT for a new file directly under either.
    make_directory("/");
    make_directory(".");
}

std::shared_ptr<MemoryFiles::Inode> MemoryFiles::new_inode(Kind kind, mode_t mode, uid_t owner) {
    auto inode = std::make_shared<Inode>();
    inode->kind = kind;
    // Only permission, set-id and sticky bits are kept; the type bits come from `kind` in
    // `fill_stat`.
    inode->mode = mode & 07777;
    inode->owner = owner;
    inode->number = next_number_++;
    return inode;
}

void MemoryFiles::put(const std::string& path, std::string bytes, mode_t mode, uid_t owner, gid_t group) {
    auto inode = new_inode(Kind::file, mode, owner);
    inode->group = group;
    inode->data = std::move(bytes);
    // The name gets a fresh inode, so a descriptor open on an earlier one keeps the old bytes. The
    // key is stored as given and the parent is not checked: `path` must be spelled as `resolve`
    // would spell it, and its directories must be made too, or the look-up misses it.
    names_[path] = std::move(inode);
}

void MemoryFiles::make_directory(const std::string& path, mode_t mode, uid_t owner) {
    names_[path] = new_inode(Kind::directory, mode, owner);
}

void MemoryFiles::make_fifo(const std::string& path, mode_t mode, bool with_reader) {
    auto inode = new_inode(Kind::fifo, mode, 0);
    // Decides whether a non-blocking open for writing succeeds or gets ENXIO.
    inode->reader = with_reader;
    names_[path] = std::move(inode);
}

void MemoryFiles::make_link(const std::string& path, const std::string& target, uid_t owner) {
    auto inode = new_inode(Kind::link, 0777, owner);
    // The target is kept as plain text and not looked up, so a link may lead nowhere or to itself.
    inode->data = target;
    names_[path] = std::move(inode);
}

void MemoryFiles::lock_elsewhere(const std::string& path) {
    const Resolved where = resolve(path, true);
    if (const auto inode = where.error == 0 ? find(where.name) : nullptr) {
        // An exclusive lock held under description 0: `lock` answers EAGAIN to any description
        // with another number, whether it asks for a shared or an exclusive lock.
        inode->locks.emplace_back(0, true);
    }
}

std::optional<std::pair<uid_t, gid_t>> MemoryFiles::owner_of(const std::string& path) const {
    const Resolved where = resolve(path, true);
    const auto inode = where.error == 0 ? find(where.name) : nullptr;
    if (!inode) {
        return std::nullopt;
    }
    return std::pair{inode->owner, inode->group};
}

// The pointer leads into the inode's own string, so later writes show through it, and it must not
// outlive the inode. Null means no such name or something other than a regular file.
const std::string* MemoryFiles::contents(const std::string& path) const {
    const Resolved where = resolve(path, true);
    const auto inode = where.error == 0 ? find(where.name) : nullptr;
    return inode && inode->kind == Kind::file ? &inode->data : nullptr;
}

mode_t MemoryFiles::mode_of(const std::string& path) const {
    // The last link is not followed, so a link reports its own type; 0 means there is nothing by
    // that name.
    const Resolved where = resolve(path, false);
    const auto inode = where.error == 0 ? find(where.name) : nullptr;
    if (!inode) {
        return 0;
    }
    struct stat info {};
    fill_stat(*inode, info);
    return info.st_mode;
}

std::optional<std::string> MemoryFiles::link_target(const std::string& path) const {
    const Resolved where = resolve(path, false);
    const auto inode = where.error == 0 ? find(where.name) : nullptr;
    if (!inode || inode->kind != Kind::link) {
        return std::nullopt;
    }
    return inode->data;
}

std::vector<std::string> MemoryFiles::entries_of(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& [name, inode] : names_) {
        // The first test keeps "/" and "." out of their own listings, as each is its own parent.
        // For a name without a slash, `rfind` gives npos and adding 1 wraps to 0, so the whole
        // name is kept.
        if (name != directory && parent_of(name) == directory) {
            names.push_back(name.substr(name.rfind('/') + 1));
        }
    }
    return names;
}

// Takes effect in the `pread` with that number, before its bytes are copied. `size` must not
// exceed the file's length at that moment, because the empty tail has nothing to grow it with.
void MemoryFiles::shrink_at_read(std::uint64_t call, const std::string& path, std::size_t size) {
    resizes_.push_back({call, path, size, ""});
}

void MemoryFiles::resize_at_read(std::uint64_t call, const std::string& path, std::size_t size, std::string tail) {
    // An empty tail would add nothing, and the growing loop in `pread` would never reach its size,
    // so a line feed takes its place.
    resizes_.push_back({call, path, size, tail.empty() ? std::string("\n") : std::move(tail)});
}

std::string MemoryFiles::about(int fd) const {
    const auto it = descriptors_.find(fd);
    return it == descriptors_.end() ? std::string() : it->second.name;
}

// Builds the name as `at` does but leaves errno alone, because it serves only to match an injected
// error; an unknown descriptor gives an empty name.
std::string MemoryFiles::about(int directory, const char* name) const {
    if (name[0] == '/' || directory == AT_FDCWD) {
        return name;
    }
    const auto it = descriptors_.find(directory);
    return it == descriptors_.end() ? std::string() : join(it->second.name, name);
}

bool MemoryFiles::injected(Op op, int fd) {
    // The name is worked out only when the countdown is aimed at one; otherwise an empty string is
    // passed.
    return injected(op, countdown_.aimed() ? about(fd) : std::string());
}

bool MemoryFiles::injected(Op op, int directory, const char* name) {
    return injected(op, countdown_.aimed() ? about(directory, name) : std::string());
}

bool MemoryFiles::injected(Op op, const std::string& about) {
    const std::optional<int> error = countdown_.count(op, about);
    // errno is touched only when an error strikes, so the caller can return -1 at once.
    if (error) {
        errno = *error;
    }
    return error.has_value();
}

// Walks the path part by part, holding the directory reached in `current` and the parts to come in
// `rest`. With error 0 the name is resolved but may not exist, so callers still have to ask
// `find`. `follow_last` decides only about a link in the last place; links before it are followed
// either way.
MemoryFiles::Resolved MemoryFiles::resolve(const std::string& path, bool follow_last) const {
    if (path.empty()) {
        return {.name = "", .error = ENOENT};
    }
    std::deque<std::string> rest = components(path);
    std::string current = path.front() == '/' ? "/" : ".";
    int hops = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.front());
        rest.pop_front();
        // Applied to the directory reached after links: if "/a" leads to "/b/c", then "/a/.." is
        // "/b", not "/".
        if (part == "..") {
            current = parent_of(current);
            continue;
        }
        const std::string name = join(current, part);
        const auto inode = find(name);
        const bool last = rest.empty();
        if (!inode) {
            // A missing last part is no error here, because `openat` and `renameat` need the name
            // they are to create. A missing directory on the way is ENOENT.
            return last ? Resolved{.name = name, .error = 0} : Resolved{.name = name, .error = ENOENT};
        }
        if (inode->kind == Kind::link && (!last || follow_last)) {
            if (++hops > most_links) {
                return {.name = name, .error = ELOOP};
            }
            // Must come before the look at `front()` below, which needs at least one character.
            if (inode->data.empty()) {
                return {.name = name, .error = ENOENT};
            }
            std::deque<std::string> target = components(inode->data);
            // The target's parts go ahead of what is left. With "/logs" leading to "/bbs/log", the
            // path "/logs/callers.log" continues from "/" with "bbs", "log", "callers.log". A
            // relative target continues from the link's own directory, since `current` has not
            // moved.
            rest.insert(rest.begin(), target.begin(), target.end());
            if (inode->data.front() == '/') {
                current = "/";
            }
            // A target such as "/" or "." has no parts, so the answer is the directory already
            // reached.
            if (rest.empty()) {
                return {.name = current, .error = 0};
            }
            continue;
        }
        if (last) {
            return {.name = name, .error = 0};
        }
        if (inode->kind != Kind::directory) {
            return {.name = name, .error = ENOTDIR};
        }
        current = name;
    }
    // Reached when the path had no parts, as "/" or ".", or when its last step was "..".
    return {.name = current, .error = 0};
}

std::shared_ptr<MemoryFiles::Inode> MemoryFiles::find(const std::string& name) const {
    const auto it = names_.find(name);
    return it == names_.end() ? nullptr : it->second;
}

// Tells whether an entry of this name may be added, replaced or removed: 0 for yes, otherwise the
// error number, which the caller puts into errno.
int MemoryFiles::directory_change_error(const std::string& name) const {
    const auto parent = find(parent_of(name));
    if (!parent || parent->kind != Kind::directory) {
        return ENOENT;
    }
    // Write and search permission are both needed, and only the owner's bits are looked at: a
    // directory of mode 0500 gives EACCES.
    if ((parent->mode & 0300) != 0300) {
        return EACCES;
    }
    // In a sticky directory only the owner of an entry or of the directory takes it away.
    const auto entry = find(name);
    // For a name that does not exist yet `entry` is null, so the sticky bit does not stop anyone
    // from creating it.
    if ((parent->mode & S_ISVTX) != 0 && entry && entry->owner != user_ && parent->owner != user_) {
        return EPERM;
    }
    return 0;
}

std::string MemoryFiles::at(int directory, const char* name) {
    if (name[0] == '/' || directory == AT_FDCWD) {
        return name;
    }
    const Descriptor* open_directory = descriptor(directory);
    if (open_directory == nullptr) {
        errno = EBADF;
        return {};
    }
    if (open_directory->inode->kind != Kind::directory) {
        errno = ENOTDIR;
        return {};
    }
    // The name is the one the directory was opened by, so the result is a path `resolve` can walk
    // from the start.
    return join(open_directory->name, name);
}

// The look-up shared by the calls that need something to be there. An empty result means errno is
// already set; the resolved name comes along because `unlinkat` must erase that very key.
std::optional<MemoryFiles::Existing> MemoryFiles::existing(int directory, const char* name, bool follow_last) {
    const std::string path = at(directory, name);
    if (path.empty()) {
        return std::nullopt;
    }
    Resolved where = resolve(path, follow_last);
    if (where.error != 0) {
        fail_with(where.error);
        return std::nullopt;
    }
    // `resolve` also succeeds for a missing last part, hence this second check.
    auto inode = find(where.name);
    if (!inode) {
        fail_with(ENOENT);
        return std::nullopt;
    }
    return Existing{std::move(inode), std::move(where.name)};
}

std::size_t MemoryFiles::space_used() const {
    std::size_t used = 0;
    // Counts bytes by name, so removing a file frees its space here even while a descriptor still
    // holds its inode.
    for (const auto& [name, inode] : names_) {
        used += inode->kind == Kind::file ? inode->data.size() : 0;
    }
    return used;
}

MemoryFiles::Descriptor* MemoryFiles::descriptor(int fd) {
    const auto it = descriptors_.find(fd);
    return it == descriptors_.end() ? nullptr : &it->second;
}

void MemoryFiles::fill_stat(const Inode& inode, struct stat& info) {
    info = {};
    mode_t type = S_IFREG;
    switch (inode.kind) {
        case Kind::file:
            break;
        case Kind::directory:
            type = S_IFDIR;
            break;
        case Kind::link:
            type = S_IFLNK;
            break;
        case Kind::fifo:
            type = S_IFIFO;
            break;
    }
    info.st_mode = type | inode.mode;
    // A fifo's `data` gathers what was written to it, yet its size is reported as 0.
    info.st_size = static_cast<off_t>(inode.kind == Kind::fifo ? 0 : inode.data.size());
    info.st_nlink = 1;
    info.st_uid = inode.owner;
    info.st_gid = inode.group;
    info.st_dev = 1;
    // With the device fixed at 1, the number alone tells two inodes apart; it stays the same
    // across a rename.
    info.st_ino = inode.number;
}

int MemoryFiles::open(const char* path, int flags, mode_t mode) {
    return openat(AT_FDCWD, path, flags, mode);
}

int MemoryFiles::openat(int directory, const char* name, int flags, mode_t mode) {
    if (injected(Op::open, directory, name)) {
        return -1;
    }
    const std::string path = at(directory, name);
    if (path.empty()) {
        return -1;
    }
    const bool create = (flags & O_CREAT) != 0;
    // O_EXCL counts only together with O_CREAT. A link in the last place is then not followed, so
    // even one that leads nowhere gives EEXIST below instead of having its target created.
    const bool exclusive = create && (flags & O_EXCL) != 0;
    const Resolved where = resolve(path, (flags & O_NOFOLLOW) == 0 && !exclusive);
    if (where.error != 0) {
        return fail_with(where.error);
    }
    auto inode = find(where.name);
    const int access_mode = flags & O_ACCMODE;
    const bool writing = access_mode != O_RDONLY;
    if (inode && exclusive) {
        return fail_with(EEXIST);
    }
    // A link is left at this point only when O_NOFOLLOW kept `resolve` from following it.
    if (inode && inode->kind == Kind::link) {
        return fail_with(ELOOP);
    }
    if (!inode) {
        if (!create) {
            return fail_with(ENOENT);
        }
        if (const int error = directory_change_error(where.name); error != 0) {
            return fail_with(error);
        }
        if (no_new_files_) {
            return fail_with(full_disk_error_);
        }
        // Acts as a umask of 022: a requested 0666 becomes 0644. The mode does not limit this
        // first open, so a file made with 0400 can still be written through the descriptor that
        // created it.
        inode = new_inode(Kind::file, mode & 0777 & ~mode_t{022}, user_);
        names_[where.name] = inode;
    } else {
        if ((flags & O_DIRECTORY) != 0 && inode->kind != Kind::directory) {
            return fail_with(ENOTDIR);
        }
        if (inode->kind == Kind::directory && writing) {
            return fail_with(EISDIR);
        }
        // O_PATH holds a directory without reading it: search permission is enough.
        const bool path_only = (flags & O_PATH) != 0;
        // Reading is asked for by O_RDONLY or O_RDWR; as elsewhere, only the owner's bit decides.
        if (!path_only && ((flags & O_RDWR) != 0 || access_mode == O_RDONLY) && (inode->mode & 0400) == 0) {
            return fail_with(EACCES);
        }
        if (writing && (inode->mode & 0200) == 0) {
            return fail_with(EACCES);
        }
        if (inode->kind == Kind::fifo) {
            if ((flags & O_NONBLOCK) == 0) {
                // Without a program at the other end, this open would never return.
                would_have_blocked_ = true;
                return fail_with(EINTR);
            }
            // A non-blocking open for writing needs a reader at the other end; one for reading
            // succeeds without a writer.
            if (writing && !inode->reader) {
                return fail_with(ENXIO);
            }
        }
    }
    // Comes after the checks, so a refused open leaves the bytes alone. The inode is shared, so
    // other descriptors of the file see it empty at once.
    if ((flags & O_TRUNC) != 0 && writing && inode->kind == Kind::file) {
        inode->data.clear();
    }
    // Numbers count up and are not taken back on close, so a descriptor used after its close gets
    // EBADF instead of reaching another file.
    const int fd = next_fd_++;
    // Each open gets its own description number, so two opens of one file compete for its lock,
    // while copies made by `dup` share it.
    descriptors_[fd] = Descriptor{.inode = inode,
                                  .writable = writing,
                                  .offset = 0,
                                  .name = where.name,
                                  .description = next_description_++,
                                  .readable = (flags & O_PATH) == 0};
    return fd;
}

int MemoryFiles::fstat(int fd, struct stat& info) {
    if (injected(Op::fstat, fd)) {
        return -1;
    }
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    // Goes by the inode, not the name, so it still answers for a file that was renamed or unlinked
    // after the open.
    fill_stat(*open_file->inode, info);
    return 0;
}

int MemoryFiles::fstatat(int directory, const char* name, struct stat& info, int flags) {
    if (injected(Op::fstatat, directory, name)) {
        return -1;
    }
    const auto found = existing(directory, name, (flags & AT_SYMLINK_NOFOLLOW) == 0);
    if (!found) {
        return -1;
    }
    const auto& inode = found->inode;
    fill_stat(*inode, info);
    return 0;
}

ssize_t MemoryFiles::readlinkat(int directory, const char* name, char* target, std::size_t size) {
    if (injected(Op::readlink, directory, name)) {
        return -1;
    }
    // The system's link of an open descriptor leads to the name it was opened by.
    constexpr std::string_view descriptors = "/proc/self/fd/";
    // Handled before `existing`, since these links need no entry in `names_`. "/proc/self/fd/7"
    // takes the number 7 and yields that descriptor's opening name.
    if (const std::string path = at(directory, name); path.starts_with(descriptors)) {
        const Descriptor* open_file = descriptor(std::atoi(path.c_str() + descriptors.size()));
        if (open_file == nullptr) {
            return fail_with(ENOENT);
        }
        const std::size_t count = std::min(size, open_file->name.size());
        std::copy_n(open_file->name.data(), count, target);
        return static_cast<ssize_t>(count);
    }
    const auto found = existing(directory, name, false);
    if (!found) {
        return -1;
    }
    const auto& inode = found->inode;
    if (inode->kind != Kind::link) {
        return fail_with(EINVAL);
    }
    // A target longer than the buffer is cut without an error: 12 bytes into room for 8 returns 8,
    // so a result equal to `size` may be incomplete.
    const std::size_t count = std::min(size, inode->data.size());
    // As readlink(2) does, with no terminating NUL.
    std::copy_n(inode->data.data(), count, target);
    return static_cast<ssize_t>(count);
}

ssize_t MemoryFiles::pread(int fd, void* data, std::size_t size, off_t offset) {
    if (injected(Op::pread, fd)) {
        return -1;
    }
    // Reads that were made to fail above are not counted; those refused below are. The planned
    // resizes compare with this count, so it must rise before the loop.
    ++reads_;
    for (const Resize& resize : resizes_) {
        if (resize.call != reads_) {
            continue;
        }
        // `contents` is null for anything but a regular file, so directories and fifos are never
        // resized.
        const auto inode = contents(resize.path) != nullptr ? find(resolve(resize.path, true).name) : nullptr;
        if (!inode) {
            continue;
        }
        std::string& bytes = inode->data;
        if (resize.size <= bytes.size()) {
            bytes.resize(resize.size);
        }
        // Repeats the tail and cuts the last piece: growing from 5 to 12 bytes with "abc" adds
        // "abc", "abc" and "a".
        while (bytes.size() < resize.size) {
            bytes.append(resize.tail, 0, resize.size - bytes.size());
        }
    }
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    if (open_file->inode->kind == Kind::directory) {
        return fail_with(EISDIR);
    }
    if (open_file->inode->kind == Kind::fifo) {
        return fail_with(EAGAIN);
    }
    if (offset < 0) {
        return fail_with(EINVAL);
    }
    const std::string& bytes = open_file->inode->data;
    const auto from = static_cast<std::size_t>(offset);
    std::size_t& furthest = open_file->inode->furthest_read;
    // Fails one read that starts before the furthest byte read so far. After bytes 0 to 99 were
    // read, a read from 40 fails and 100 is noted; the same read then succeeds, because the note
    // is set. The mark belongs to the inode, so another descriptor can trip it.
    if (read_back_error_ != 0 && !read_back_failed_at_ && from < furthest) {
        read_back_failed_at_ = furthest;
        return fail_with(read_back_error_);
    }
    if (from >= bytes.size()) {
        return 0;
    }
    std::size_t count = std::min(size, bytes.size() - from);
    // Forces short reads, with 0 for no limit: 64 bytes asked with a limit of 10 return 10, and
    // the caller has to read on.
    if (read_limit_ != 0) {
        count = std::min(count, read_limit_);
    }
    std::memcpy(data, bytes.data() + from, count);
    bytes_read_ += count;
    furthest = std::max(furthest, from + count);
    return static_cast<ssize_t>(count);
}

ssize_t MemoryFiles::write(int fd, const void* data, std::size_t size) {
    if (injected(Op::write, fd)) {
        return -1;
    }
    Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr || !open_file->writable) {
        return fail_with(EBADF);
    }
    if (open_file->inode->kind == Kind::fifo) {
        // Collected in the inode for a test to look at; the write and space limits do not apply.
        open_file->inode->data.append(static_cast<const char*>(data), size);
        return static_cast<ssize_t>(size);
    }
    if (open_file->inode->kind != Kind::file) {
        return fail_with(EINVAL);
    }
    std::string& bytes = open_file->inode->data;
    std::size_t count = write_limit_ != 0 ? std::min(size, write_limit_) : size;
    if (space_limit_) {
        const std::size_t used = space_used();
        const std::size_t free = used < *space_limit_ ? *space_limit_ - used : 0;
        const std::size_t end = open_file->offset + count;
        // Only growth costs space; overwriting is free. With 10 bytes in the file, offset 8, 6 to
        // write and 1 byte free, the write would grow the file by 4, so `count` becomes 10 + 1 - 8
        // = 3.
        if (end > bytes.size() && end - bytes.size() > free) {
            count = bytes.size() + free > open_file->offset ? bytes.size() + free - open_file->offset : 0;
        }
        // A part that fits is reported as a short write; the error comes only when nothing fits.
        // Writing zero bytes still succeeds.
        if (count == 0 && size > 0) {
            return fail_with(full_disk_error_);
        }
    }
    // If the file was cut short behind this descriptor's offset, `resize` fills the gap with zero
    // bytes.
    if (bytes.size() < open_file->offset + count) {
        bytes.resize(open_file->offset + count);
    }
    std::memcpy(bytes.data() + open_file->offset, data, count);
    open_file->offset += count;
    return static_cast<ssize_t>(count);
}

int MemoryFiles::fchmod(int fd, mode_t mode) {
    if (injected(Op::fchmod, fd)) {
        return -1;
    }
    Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    // Permissions are checked at open, so descriptors already open keep the access they have.
    open_file->inode->mode = mode & 07777;
    return 0;
}

int MemoryFiles::fsync(int fd) {
    if (injected(Op::fsync, fd)) {
        return -1;
    }
    return descriptor(fd) == nullptr ? fail_with(EBADF) : 0;
}

// As on Linux, a close that reports an error has still released the descriptor; the locks
// of its open file description go with the last descriptor of it.
int MemoryFiles::close(int fd) {
    const bool fail = injected(Op::close, fd);
    // Saved now so that the injected error can be reported after the release below.
    const int error = errno;
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    const int description = open_file->description;
    // Copied before the erase, which ends the life of what `open_file` points to; the shared
    // pointer also keeps the inode alive when its name is already gone.
    const std::shared_ptr<Inode> inode = open_file->inode;
    descriptors_.erase(fd);
    const bool last = std::none_of(descriptors_.begin(), descriptors_.end(), [description](const auto& entry) {
        return entry.second.description == description;
    });
    if (last) {
        std::erase_if(inode->locks, [description](const auto& held) { return held.first == description; });
    }
    return fail ? fail_with(error) : 0;
}

int MemoryFiles::dup(int fd) {
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    const int copy = next_fd_++;
    // The copy carries the same description number, so it shares the lock, which lasts until both
    // are closed.
    descriptors_[copy] = *open_file;
    return copy;
}

int MemoryFiles::set_blocking(int fd) {
    return descriptor(fd) == nullptr ? fail_with(EBADF) : 0;
}

int MemoryFiles::lock(int fd, bool exclusive) {
    if (injected(Op::lock, fd)) {
        return -1;
    }
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    // As with record locks, an exclusive lock needs a descriptor open for writing; a shared one is
    // refused to an O_PATH descriptor.
    if (exclusive ? !open_file->writable : !open_file->readable) {
        return fail_with(EBADF);
    }
    const int description = open_file->description;
    auto& locks = open_file->inode->locks;
    for (const auto& [holder, holds_exclusive] : locks) {
        // Shared locks go together; any pair with an exclusive one conflicts. A description never
        // conflicts with itself.
        if (holder != description && (exclusive || holds_exclusive)) {
            return fail_with(EAGAIN);
        }
    }
    // Replaces the description's earlier lock, which is how shared turns into exclusive and back.
    // Done after the conflict check, so a refused change leaves the old lock in place.
    std::erase_if(locks, [description](const auto& held) { return held.first == description; });
    locks.emplace_back(description, exclusive);
    return 0;
}

int MemoryFiles::fchown(int fd, uid_t owner, gid_t group) {
    if (injected(Op::fchown, fd)) {
        return -1;
    }
    Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    Inode& inode = *open_file->inode;
    // The owner may keep the file and change its group to one of its own, taken here as
    // the one whose number is the user's.
    const bool allowed = user_ == 0 || (inode.owner == user_ && owner == user_ && group == user_);
    if (!allowed) {
        return fail_with(EPERM);
    }
    inode.owner = owner;
    inode.group = group;
    return 0;
}

int MemoryFiles::renameat(int from_directory, const char* from_name, int to_directory, const char* to_name) {
    if (injected(Op::rename, from_directory, from_name)) {
        return -1;
    }
    const std::string from = at(from_directory, from_name);
    const std::string to = at(to_directory, to_name);
    if (from.empty() || to.empty()) {
        return -1;
    }
    // Last links are not followed on either side: the link itself is moved or replaced, not what
    // it leads to.
    const Resolved source_name = resolve(from, false);
    const Resolved target_name = resolve(to, false);
    if (source_name.error != 0 || target_name.error != 0) {
        return fail_with(source_name.error != 0 ? source_name.error : target_name.error);
    }
    const auto source = find(source_name.name);
    if (!source) {
        return fail_with(ENOENT);
    }
    for (const std::string& name : {source_name.name, target_name.name}) {
        if (const int error = directory_change_error(name); error != 0) {
            return fail_with(error);
        }
    }
    // Without this, renaming a directory that has entries to its own name would end in ENOTEMPTY
    // below.
    if (source_name.name == target_name.name) {
        return 0;
    }
    const bool source_is_directory = source->kind == Kind::directory;
    if (const auto target = find(target_name.name)) {
        const bool target_is_directory = target->kind == Kind::directory;
        if (target_is_directory != source_is_directory) {
            return fail_with(target_is_directory ? EISDIR : ENOTDIR);
        }
        if (target_is_directory && !entries_of(target_name.name).empty()) {
            return fail_with(ENOTEMPTY);
        }
    }
    if (source_is_directory) {
        // Whatever lies inside moves along with it.
        std::vector<std::pair<std::string, std::shared_ptr<Inode>>> inside;
        // The closing slash keeps "/bbs2" from being taken for something inside "/bbs".
        const std::string prefix = source_name.name + "/";
        // The entries are gathered first and put back after the loop, so the map gains no keys
        // while it is walked. Moving "/bbs" to "/old" turns "/bbs/log/a" into "/old/log/a".
        for (auto it = names_.begin(); it != names_.end();) {
            if (it->first.starts_with(prefix)) {
                inside.emplace_back(target_name.name + "/" + it->first.substr(prefix.size()), it->second);
                it = names_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [name, inode] : inside) {
            names_[name] = std::move(inode);
        }
    }
    names_.erase(source_name.name);
    // A replaced target loses its name only; descriptors open on it keep reading the old inode.
    names_[target_name.name] = source;
    return 0;
}

int MemoryFiles::unlinkat(int directory, const char* name, int /*flags*/) {
    if (injected(Op::unlink, directory, name)) {
        // Set for an injected refusal only, not for the ordinary errors below.
        refused_unlink_ = true;
        return -1;
    }
    const auto found = existing(directory, name, false);
    if (!found) {
        return -1;
    }
    const auto& inode = found->inode;
    if (inode->kind == Kind::directory) {
        return fail_with(EISDIR);
    }
    if (const int error = directory_change_error(found->name); error != 0) {
        return fail_with(error);
    }
    // Removes the name; the inode stays for as long as a descriptor holds it.
    names_.erase(found->name);
    return 0;
}

int MemoryFiles::faccessat(int directory, const char* name, int mode, int /*flags*/) {
    if (injected(Op::access, directory, name)) {
        return -1;
    }
    const auto found = existing(directory, name, true);
    if (!found) {
        return -1;
    }
    const auto& inode = found->inode;
    // Only the owner's bits count, whoever the user is. A mode of F_OK is 0, so it passes once the
    // name exists.
    if (((mode & R_OK) != 0 && (inode->mode & 0400) == 0) || ((mode & W_OK) != 0 && (inode->mode & 0200) == 0) ||
        ((mode & X_OK) != 0 && (inode->mode & 0100) == 0)) {
        return fail_with(EACCES);
    }
    return 0;
}

std::vector<std::string> MemoryFiles::names_in(int directory) {
    // Joining "." lets `at` check the descriptor, and `resolve` then drops the part again, leaving
    // the directory's own name; a bad descriptor gives an empty list.
    const std::string path = at(directory, ".");
    return path.empty() ? std::vector<std::string>() : entries_of(resolve(path, true).name);
}

bool MemoryFiles::process_exists(pid_t pid) {
    // The test's own process counts as running without being listed.
    return pid == getpid() || std::find(processes_.begin(), processes_.end(), pid) != processes_.end();
}

}  // namespace tambrix::test
