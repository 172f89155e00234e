/*
 * Keeps a small file system in two maps, one from path to inode and one from descriptor number to
 * an open file that shares its inode. Removing or replacing a name therefore leaves the data alive
 * for whoever still has it open. The POSIX calls first ask injected() whether to fail, and only
 * then look at their arguments, so a refused call changes no file. Failures are reported as the
 * system reports them, with -1 and errno.
 */
#include "memory_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tambrix::fuzz {

namespace {

// Works on the text alone: "a/b" gives "a", "/b" gives "/", and "b" gives ".". The two roots are
// their own parents.
std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int fail_with(int error) {
    errno = error;
    return -1;
}

}  // namespace

// Both roots must exist before any file can be created, since open() and rename() look for the
// parent's entry, and parent_of() ends at one of these two for short paths.
MemoryFiles::MemoryFiles() {
    make_directory("/");
    make_directory(".");
}

void MemoryFiles::put(const std::string& path, std::string bytes, mode_t mode) {
    auto inode = std::make_shared<Inode>();
    inode->mode = mode;
    inode->data = std::move(bytes);
    // A new inode takes over the name, so descriptors opened earlier go on reading the old bytes.
    names_[path] = std::move(inode);
}

void MemoryFiles::make_directory(const std::string& path) {
    auto inode = std::make_shared<Inode>();
    inode->directory = true;
    inode->mode = 0755;
    names_[path] = std::move(inode);
}

const std::string* MemoryFiles::contents(const std::string& path) const {
    const auto inode = find(path);
    return inode && !inode->directory ? &inode->data : nullptr;
}

std::vector<std::string> MemoryFiles::names_in(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& [path, inode] : names_) {
        // The first test keeps "/" and "." out of their own listings, as each is its own parent.
        if (path != directory && parent_of(path) == directory) {
            // Without a slash, rfind() gives npos, and adding 1 wraps to 0, which keeps the whole
            // name.
            names.push_back(path.substr(path.rfind('/') + 1));
        }
    }
    return names;
}

void MemoryFiles::shrink_at_read(std::uint64_t call, const std::string& path, std::size_t size) {
    shrink_read_ = call;
    shrink_path_ = path;
    shrink_size_ = size;
}

void MemoryFiles::fail_call(std::uint64_t call, Failure failure, int error) {
    fail_call_ = call;
    failure_ = failure;
    error_ = error;
}

// With fail_call_ at 3, calls 1 and 2 pass and call 3 sets failing_. A transient failure clears it
// again at once, so call 4 passes; a persistent one leaves it set.
bool MemoryFiles::injected() {
    ++calls_;
    if (failure_ != Failure::none && calls_ == fail_call_) {
        failing_ = true;
    }
    const bool fail = failing_;
    if (failure_ == Failure::transient) {
        failing_ = false;
    }
    if (fail) {
        errno = error_;
    }
    return fail;
}

std::shared_ptr<MemoryFiles::Inode> MemoryFiles::find(const std::string& path) const {
    const auto it = names_.find(path);
    return it == names_.end() ? nullptr : it->second;
}

bool MemoryFiles::parent_exists(const std::string& path) const {
    const auto parent = find(parent_of(path));
    return parent && parent->directory;
}

MemoryFiles::Descriptor* MemoryFiles::descriptor(int fd) {
    const auto it = descriptors_.find(fd);
    return it == descriptors_.end() ? nullptr : &it->second;
}

void MemoryFiles::fill_stat(const Inode& inode, struct stat& info) {
    info = {};
    info.st_mode = (inode.directory ? S_IFDIR : S_IFREG) | inode.mode;
    info.st_size = static_cast<off_t>(inode.data.size());
    info.st_nlink = 1;
}

int MemoryFiles::open(const char* path, int flags, mode_t mode) {
    if (injected()) {
        return -1;
    }
    const std::string name(path);
    auto inode = find(name);
    const int access_mode = flags & O_ACCMODE;
    if (inode && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
        return fail_with(EEXIST);
    }
    if (!inode) {
        if ((flags & O_CREAT) == 0) {
            return fail_with(ENOENT);
        }
        if (!parent_exists(name)) {
            return fail_with(ENOENT);
        }
        inode = std::make_shared<Inode>();
        // Applies a fixed umask of 022: a requested 0666 becomes 0644.
        inode->mode = mode & 0777 & ~mode_t{022};
        names_[name] = inode;
    }
    if ((flags & O_DIRECTORY) != 0 && !inode->directory) {
        return fail_with(ENOTDIR);
    }
    // Directories open for reading only, so no writable descriptor ever leads to one.
    if (inode->directory && access_mode != O_RDONLY) {
        return fail_with(EISDIR);
    }
    if ((flags & O_TRUNC) != 0 && access_mode != O_RDONLY) {
        inode->data.clear();
    }
    // Numbers are not reused, so a descriptor used after its close gets EBADF instead of reaching
    // another file.
    const int fd = next_fd_++;
    descriptors_[fd] = Descriptor{.inode = inode, .writable = access_mode != O_RDONLY, .offset = 0};
    return fd;
}

int MemoryFiles::fstat(int fd, struct stat& info) {
    if (injected()) {
        return -1;
    }
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    fill_stat(*open_file->inode, info);
    return 0;
}

int MemoryFiles::lstat(const char* path, struct stat& info) {
    if (injected()) {
        return -1;
    }
    const auto inode = find(path);
    if (!inode) {
        return fail_with(ENOENT);
    }
    fill_stat(*inode, info);
    return 0;
}

ssize_t MemoryFiles::readlink(const char* path, char* /*target*/, std::size_t /*size*/) {
    if (injected()) {
        return -1;
    }
    // With no symbolic links here, an existing name gives EINVAL, the POSIX answer for something
    // that is no link.
    return fail_with(find(path) ? EINVAL : ENOENT);
}

ssize_t MemoryFiles::pread(int fd, void* data, std::size_t size, off_t offset) {
    if (injected()) {
        return -1;
    }
    // Counts only the reads that were not made to fail, so this number can lag behind calls_.
    ++reads_;
    if (reads_ == shrink_read_) {
        if (const auto inode = find(shrink_path_); inode && !inode->directory) {
            // The cut goes to the shared inode, so descriptors already open see it in this very
            // read. The min() keeps a larger size from growing the file.
            inode->data.resize(std::min(inode->data.size(), shrink_size_));
        }
    }
    const Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    if (open_file->inode->directory) {
        return fail_with(EISDIR);
    }
    if (offset < 0) {
        return fail_with(EINVAL);
    }
    const std::string& bytes = open_file->inode->data;
    const auto from = static_cast<std::size_t>(offset);
    if (from >= bytes.size()) {
        return 0;
    }
    // A read of 10 bytes at offset 95 of a 100-byte file gives 5, or 3 under a limit of 3.
    std::size_t count = std::min(size, bytes.size() - from);
    if (read_limit_ != 0) {
        count = std::min(count, read_limit_);
    }
    std::memcpy(data, bytes.data() + from, count);
    return static_cast<ssize_t>(count);
}

ssize_t MemoryFiles::write(int fd, const void* data, std::size_t size) {
    if (injected()) {
        return -1;
    }
    Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr || !open_file->writable) {
        return fail_with(EBADF);
    }
    std::string& bytes = open_file->inode->data;
    // Grows the file only when the write passes its end. If it was truncated meanwhile, resize()
    // fills the gap before the offset with zero bytes.
    if (bytes.size() < open_file->offset + size) {
        bytes.resize(open_file->offset + size);
    }
    std::memcpy(bytes.data() + open_file->offset, data, size);
    open_file->offset += size;
    return static_cast<ssize_t>(size);
}

int MemoryFiles::fchmod(int fd, mode_t mode) {
    if (injected()) {
        return -1;
    }
    Descriptor* open_file = descriptor(fd);
    if (open_file == nullptr) {
        return fail_with(EBADF);
    }
    open_file->inode->mode = mode & 07777;
    return 0;
}

int MemoryFiles::fsync(int fd) {
    if (injected()) {
        return -1;
    }
    return descriptor(fd) == nullptr ? fail_with(EBADF) : 0;
}

// As on Linux, a close that reports an error has still released the descriptor.
int MemoryFiles::close(int fd) {
    const bool fail = injected();
    // Saved before the erase, which might change errno. An unknown descriptor reports EBADF even
    // when a failure was injected.
    const int error = errno;
    if (descriptors_.erase(fd) == 0) {
        return fail_with(EBADF);
    }
    return fail ? fail_with(error) : 0;
}

int MemoryFiles::rename(const char* from, const char* to) {
    if (injected()) {
        return -1;
    }
    const auto source = find(from);
    if (!source) {
        return fail_with(ENOENT);
    }
    if (!parent_exists(to)) {
        return fail_with(ENOENT);
    }
    if (const auto target = find(to); target && target->directory != source->directory) {
        return fail_with(target->directory ? EISDIR : ENOTDIR);
    }
    // `source` holds the inode across the erase, so renaming a file to its own name keeps it.
    names_.erase(from);
    names_[to] = source;
    return 0;
}

int MemoryFiles::unlink(const char* path) {
    if (injected()) {
        refused_unlink_ = true;
        return -1;
    }
    const auto inode = find(path);
    if (!inode) {
        return fail_with(ENOENT);
    }
    if (inode->directory) {
        return fail_with(EISDIR);
    }
    // Only the name goes; open descriptors keep the inode and its data.
    names_.erase(path);
    return 0;
}

int MemoryFiles::access(const char* path, int mode) {
    if (injected()) {
        return -1;
    }
    const auto inode = find(path);
    if (!inode) {
        return fail_with(ENOENT);
    }
    // Only writing is checked, against the owner's write bit; other modes need just an existing
    // name.
    if ((mode & W_OK) != 0 && (inode->mode & 0200) == 0) {
        return fail_with(EACCES);
    }
    return 0;
}

}  // namespace tambrix::fuzz
