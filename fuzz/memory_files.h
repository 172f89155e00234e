#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/files_posix.h"

namespace tambrix::fuzz {

// A file system in memory, so that a fuzz iteration costs no disk I/O. It keeps what the
// run relies on of POSIX: descriptors that follow a file through a rename, O_CREAT | O_EXCL,
// O_TRUNC, O_DIRECTORY, a rename that replaces its target atomically, and permission bits
// that only access() consults. There are no symbolic links.
//
// It can also misbehave on purpose: short reads, a file that shrinks under a reader, and
// the N-th call of the seam failing once or from then on.
class MemoryFiles final : public PosixFiles {
public:
    enum class Failure { none, transient, persistent };

    MemoryFiles();

    // Puts a file at `path` whose directory exists; replaces whatever stood there.
    void put(const std::string& path, std::string bytes, mode_t mode = 0644);
    void make_directory(const std::string& path);
    // Null when no regular file stands at `path`.
    [[nodiscard]] const std::string* contents(const std::string& path) const;
    // Every name in the directory, sorted.
    [[nodiscard]] std::vector<std::string> names_in(const std::string& directory) const;
    [[nodiscard]] std::size_t open_descriptors() const { return descriptors_.size(); }

    // No pread delivers more than this many bytes (0: no limit).
    void limit_reads(std::size_t bytes) { read_limit_ = bytes; }
    // Right before pread number `call` (from 1), the file at `path` is cut to `size` bytes.
    void shrink_at_read(std::uint64_t call, const std::string& path, std::size_t size);
    // Call number `call` (from 1) of the seam fails with `error`; persistent failures go on
    // failing every call after it.
    void fail_call(std::uint64_t call, Failure failure, int error);
    [[nodiscard]] std::uint64_t calls() const { return calls_; }
    // Whether an unlink was refused by an injected failure.
    [[nodiscard]] bool refused_unlink() const { return refused_unlink_; }

    int open(const char* path, int flags, mode_t mode) override;
    int fstat(int fd, struct stat& info) override;
    int lstat(const char* path, struct stat& info) override;
    ssize_t readlink(const char* path, char* target, std::size_t size) override;
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override;
    ssize_t write(int fd, const void* data, std::size_t size) override;
    int fchmod(int fd, mode_t mode) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int access(const char* path, int mode) override;

private:
    struct Inode {
        bool directory = false;
        mode_t mode = 0644;
        std::string data;
    };
    struct Descriptor {
        std::shared_ptr<Inode> inode;
        bool writable = false;
        std::size_t offset = 0;
    };

    // Counts the call; true when it must fail (errno is then set).
    bool injected();
    [[nodiscard]] std::shared_ptr<Inode> find(const std::string& path) const;
    [[nodiscard]] bool parent_exists(const std::string& path) const;
    Descriptor* descriptor(int fd);
    static void fill_stat(const Inode& inode, struct stat& info);

    std::map<std::string, std::shared_ptr<Inode>> names_;
    std::map<int, Descriptor> descriptors_;
    int next_fd_ = 3;
    std::size_t read_limit_ = 0;
    std::uint64_t reads_ = 0;
    std::uint64_t shrink_read_ = 0;
    std::string shrink_path_;
    std::size_t shrink_size_ = 0;
    std::uint64_t calls_ = 0;
    std::uint64_t fail_call_ = 0;
    Failure failure_ = Failure::none;
    int error_ = EIO;
    bool failing_ = false;
    bool refused_unlink_ = false;
};

}  // namespace tambrix::fuzz
