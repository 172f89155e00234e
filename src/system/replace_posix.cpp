#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "system/ending_signals.h"
#include "system/files_posix.h"

namespace tambrix {

namespace {

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A bulletin that is a symbolic link stays one: the file it points at is what we replace.
std::string resolve_links(PosixFiles& files, std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (files.lstat(path.c_str(), info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        char target[PATH_MAX];
        const ssize_t size = files.readlink(path.c_str(), target, sizeof target);
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) {
            return path;
        }
        std::string next(target, static_cast<std::size_t>(size));
        if (next.front() != '/' && path.find('/') != std::string::npos) {
            next.insert(0, directory_of(path) + "/");
        }
        path = std::move(next);
    }
    return path;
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

void sync_directory(PosixFiles& files, const std::string& directory) {
    FileHandle dir(files, files.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.valid()) {
        // Some file systems cannot sync a directory; the file itself is already safe.
        static_cast<void>(files.fsync(dir.get()));
    }
}

Replacement replace_file(PosixFiles& files, const std::string& target, std::string_view bytes) {
    struct stat old {};
    const bool exists = files.lstat(target.c_str(), old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return {ReplaceResult::cannot_open, {S_ISDIR(old.st_mode) ? EISDIR : 0}};
    }
    if (exists && files.access(target.c_str(), W_OK) != 0) {
        return {ReplaceResult::cannot_open, {errno}};
    }
    const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    const std::string directory = directory_of(target);
    const std::string prefix = (target.find('/') == std::string::npos ? std::string() : directory + "/") + "." + base +
                               ".tmp" + std::to_string(getpid()) + "-";

    // While a temporary file exists, the signals that end a run wait: the temporary file is
    // gone or renamed by the time one is delivered.
    const HoldEndingSignals signals_wait;
    std::string temp;
    int fd = -1;
    SystemError error;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(attempt);
        // 0666 and the umask: the permissions a plain create gives a new file.
        fd = files.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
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
    if (ok && files.rename(temp.c_str(), target.c_str()) != 0) {
        error = {errno};
        ok = false;
    }
    if (!ok) {
        file.reset();
        files.unlink(temp.c_str());
        return {ReplaceResult::cannot_write, error};
    }
    sync_directory(files, directory);
    return {};
}

}  // namespace

Replacement PosixFiles::replace(const std::string& path, std::string_view bytes) {
    return replace_file(*this, resolve_links(*this, path), bytes);
}

}  // namespace tambrix
