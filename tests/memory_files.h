#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "countdown.h"
#include "system/files_posix.h"

namespace tambrix::test {

// A file system in memory, so that a fuzz iteration costs no disk I/O. It keeps what the
// run relies on of POSIX for an unprivileged user: descriptors that follow a file through a
// rename, directory descriptors that names can be taken from, O_CREAT | O_EXCL, O_TRUNC,
// O_DIRECTORY, O_NOFOLLOW, O_NONBLOCK on a FIFO, a rename that replaces its target
// atomically, symbolic links (followed by open and access, not by AT_SYMLINK_NOFOLLOW,
// rename and unlink; 40 of them in a row are a loop), /proc/self/fd/N leading to the name
// descriptor N was opened by, permission bits that open, access and
// the changes to a directory obey, the sticky bit, owners, and processes that live or not.
//
// It can also misbehave on purpose: short reads and writes, a disk that fills up, a file
// that grows or shrinks under a reader, and the N-th call of the seam (or of one of its
// operations) failing once or from then on with a chosen error.
class MemoryFiles final : public PosixFiles {
public:
    using Failure = test::Failure;
    // The calls a failure can be aimed at; `any` counts every call of the seam.
    using Op = Call;

    MemoryFiles();

    // Puts a file at `path` whose directory exists; replaces whatever stood there.
    void put(const std::string& path, std::string bytes, mode_t mode = 0644, uid_t owner = 0, gid_t group = 0);
    void make_directory(const std::string& path, mode_t mode = 0755, uid_t owner = 0);
    // A FIFO; one with a reader takes what is written to it and keeps it as its bytes.
    void make_fifo(const std::string& path, mode_t mode = 0644, bool with_reader = false);
    // A lock on the file at `path` that another process holds, as a run at work holds one
    // on its temporary file.
    void lock_elsewhere(const std::string& path);
    void make_link(const std::string& path, const std::string& target, uid_t owner = 0);
    // The regular file at `path`, links followed; null when there is none.
    [[nodiscard]] const std::string* contents(const std::string& path) const;
    // What stands at `path` itself: its type and permission bits, 0 when nothing does.
    [[nodiscard]] mode_t mode_of(const std::string& path) const;
    // The target of the link at `path`, if it is one.
    [[nodiscard]] std::optional<std::string> link_target(const std::string& path) const;
    // Every name in the directory, sorted.
    [[nodiscard]] std::vector<std::string> entries_of(const std::string& directory) const;
    // The user the program runs as: the owner of what it makes. Only user 0 may give a file
    // to another user, or to a group other than its own.
    void set_user(uid_t user) { user_ = user; }
    // The owner and group of the file at `path`, links followed.
    [[nodiscard]] std::optional<std::pair<uid_t, gid_t>> owner_of(const std::string& path) const;
    // A process that exists, besides this one.
    void add_process(pid_t pid) { processes_.push_back(pid); }
    [[nodiscard]] std::size_t open_descriptors() const { return descriptors_.size(); }
    // Whether an open would have waited forever (a FIFO opened without O_NONBLOCK).
    [[nodiscard]] bool would_have_blocked() const { return would_have_blocked_; }

    // No pread delivers more than this many bytes (0: no limit).
    void limit_reads(std::size_t bytes) { read_limit_ = bytes; }
    // No write takes more than this many bytes (0: no limit).
    void limit_writes(std::size_t bytes) { write_limit_ = bytes; }
    // From now on the regular files may grow by `bytes` in all; a write past that takes what
    // fits, then fails with ENOSPC.
    void limit_space(std::size_t bytes) { space_limit_ = space_used() + bytes; }
    // From now on no new file can be made and no byte written to a file: each fails with
    // `error`, a full disk's ENOSPC, a quota's EDQUOT, a failing disk's EIO.
    void fill_disk(int error) {
        limit_space(0);
        full_disk_error_ = error;
        no_new_files_ = true;
    }
    // The first pread that goes back before the furthest byte read of its file fails with
    // `error`, as only a search back over bytes read before makes one.
    void fail_read_back(int error) { read_back_error_ = error; }
    // How far the file had been read when a read back failed.
    [[nodiscard]] std::optional<std::size_t> read_back_failed_at() const { return read_back_failed_at_; }
    // Names of the directories ignore letter case, says names_ignore_case(), as an exFAT
    // drive's do; the look-ups go on telling the spellings apart.
    void claim_names_ignore_case() { claims_names_ignore_case_ = true; }
    // Right before pread number `call` (from 1), the file at `path` is cut to `size` bytes.
    void shrink_at_read(std::uint64_t call, const std::string& path, std::size_t size);
    // Right before pread number `call`, the file at `path` becomes `size` bytes long: cut, or
    // grown by bytes of `tail` (repeated as needed), as a board appending to it would.
    void resize_at_read(std::uint64_t call, const std::string& path, std::size_t size, std::string tail = "\n");
    // Call number `call` (from 1) of the seam, or of `op` alone, fails with `error`;
    // persistent failures go on failing every such call after it. Each failure planned so
    // counts the calls for itself: planned together, they all come. With `about`, only the
    // calls about that file count: those of a descriptor opened under that name, or naming it
    // from the directory they take it from ("/bbs/general.bul").
    void fail_call(std::uint64_t call, Failure failure, int error, Op op = Op::any, std::string about = {}) {
        countdown_.plan(call, failure, error, op, std::move(about));
    }
    // The calls of the seam so far, of every kind or of one.
    [[nodiscard]] std::uint64_t calls(Op op = Op::any) const { return countdown_.calls(op); }
    // The bytes that preads have delivered.
    [[nodiscard]] std::uint64_t bytes_read() const { return bytes_read_; }
    // Whether an unlink was refused by an injected failure.
    [[nodiscard]] bool refused_unlink() const { return refused_unlink_; }

    int open(const char* path, int flags, mode_t mode) override;
    int openat(int directory, const char* name, int flags, mode_t mode) override;
    int fstat(int fd, struct stat& info) override;
    int fstatat(int directory, const char* name, struct stat& info, int flags) override;
    ssize_t readlinkat(int directory, const char* name, char* target, std::size_t size) override;
    ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override;
    ssize_t write(int fd, const void* data, std::size_t size) override;
    int fchmod(int fd, mode_t mode) override;
    int fchown(int fd, uid_t owner, gid_t group) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int dup(int fd) override;
    int set_blocking(int fd) override;
    int lock(int fd, bool exclusive) override;
    int renameat(int from_directory, const char* from, int to_directory, const char* to) override;
    int unlinkat(int directory, const char* name, int flags) override;
    int faccessat(int directory, const char* name, int mode, int flags) override;
    std::vector<std::string> names_in(int directory) override;
    bool process_exists(pid_t pid) override;
    uid_t geteuid() override { return user_; }
    bool names_ignore_case(int directory) override {
        return claims_names_ignore_case_ || PosixFiles::names_ignore_case(directory);
    }

private:
    enum class Kind { file, directory, link, fifo };
    struct Inode {
        Kind kind = Kind::file;
        mode_t mode = 0644;
        uid_t owner = 0;
        gid_t group = 0;
        std::string data;  // a file's bytes, a link's target
        ino_t number = 0;
        bool reader = false;  // a FIFO's
        std::size_t furthest_read = 0;
        // The open file descriptions that hold a lock on it, and whether each is exclusive;
        // 0 is another process's.
        std::vector<std::pair<int, bool>> locks;
    };
    struct Descriptor {
        std::shared_ptr<Inode> inode;
        bool writable = false;
        std::size_t offset = 0;
        std::string name;     // a directory's, for the names taken from it
        int description = 0;  // shared by the copies dup makes
        bool readable = true;
    };
    struct Resize {
        std::uint64_t call;
        std::string path;
        std::size_t size;
        std::string tail;
    };
    // Where a path leads: the name of what it reaches (links followed but for the last one
    // when `follow_last` is false), or an errno.
    struct Resolved {
        std::string name;
        int error = 0;
    };

    // Counts the call, about the file `about` names; true when it must fail (errno is then set).
    bool injected(Op op, const std::string& about);
    bool injected(Op op, int fd);
    bool injected(Op op, int directory, const char* name);
    // The name of what a call is about, as a failure is aimed at it: an open descriptor's,
    // or a name taken from a directory, links not followed; empty for a bad descriptor.
    [[nodiscard]] std::string about(int fd) const;
    [[nodiscard]] std::string about(int directory, const char* name) const;
    [[nodiscard]] Resolved resolve(const std::string& path, bool follow_last) const;
    [[nodiscard]] std::shared_ptr<Inode> find(const std::string& name) const;
    // The path a name taken from `directory` stands for; empty (errno set) for a descriptor
    // that is no directory's.
    [[nodiscard]] std::string at(int directory, const char* name);
    // What a name taken from `directory` is, for the calls that act on one that exists: its
    // inode and the name it resolves to, or nothing with errno set as the call would set it.
    struct Existing {
        std::shared_ptr<Inode> inode;
        std::string name;
    };
    [[nodiscard]] std::optional<Existing> existing(int directory, const char* name, bool follow_last);
    // Zero when the directory holding `name` may be changed by adding it or, for one that
    // exists, taking it away; else the errno.
    [[nodiscard]] int directory_change_error(const std::string& name) const;
    [[nodiscard]] std::size_t space_used() const;
    Descriptor* descriptor(int fd);
    static void fill_stat(const Inode& inode, struct stat& info);

    std::map<std::string, std::shared_ptr<Inode>> names_;
    std::map<int, Descriptor> descriptors_;
    int next_fd_ = 3;
    int next_description_ = 1;
    ino_t next_number_ = 1;
    [[nodiscard]] std::shared_ptr<Inode> new_inode(Kind kind, mode_t mode, uid_t owner);
    std::size_t read_limit_ = 0;
    std::size_t write_limit_ = 0;
    std::optional<std::size_t> space_limit_;
    int full_disk_error_ = ENOSPC;
    bool no_new_files_ = false;
    int read_back_error_ = 0;
    std::optional<std::size_t> read_back_failed_at_;
    bool claims_names_ignore_case_ = false;
    std::uint64_t reads_ = 0;
    std::vector<Resize> resizes_;
    Countdown countdown_;
    std::uint64_t bytes_read_ = 0;
    bool refused_unlink_ = false;
    bool would_have_blocked_ = false;
    uid_t user_ = 0;
    std::vector<pid_t> processes_;
};

}  // namespace tambrix::test
