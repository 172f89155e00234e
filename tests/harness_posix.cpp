// What the harness needs of POSIX itself: a scratch folder and a child process.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "harness_posix.h"

namespace tambrix::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tambrix-test.XXXXXX";
    // mkdtemp creates the directory and overwrites the X's in place, so pattern must be writable
    // and holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

std::string no_such_file_reason() {
    return "No such file or directory";
}

std::string is_a_folder_reason() {
    return "Is a directory";
}

std::string name_too_long_reason() {
    return "File name too long";
}

SystemError read_fault() {
    return {EIO};
}

SystemError disk_full() {
    return {ENOSPC};
}

ProcessOutcome run_binary(const TempDir& dir, const std::vector<std::string>& arguments) {
    const Finished done = run_child(dir.path(), Launch(arguments));
    // A child ended by a signal gets the status a shell would report: signal 9 gives 137.
    return {.status = done.signal != 0 ? 128 + done.signal : done.status, .out = done.out, .err = done.err};
}

std::string path_at(int directory, const char* name) {
    // An absolute name ignores the directory, and AT_FDCWD means the current one, so the name
    // already serves as a path.
    if (name[0] == '/' || directory == AT_FDCWD) {
        return name;
    }
    const std::string link = "/proc/self/fd/" + std::to_string(directory);
    std::array<char, 4096> target{};
    const ssize_t size = ::readlink(link.c_str(), target.data(), target.size() - 1);
    // Where the link cannot be read, the bare name is returned.
    if (size <= 0) {
        return name;
    }
    // readlink adds no terminator, so its count sets the length.
    std::string path(target.data(), static_cast<std::size_t>(size));
    // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
    return path == "/" ? path + name : path + "/" + name;
}

}  // namespace tambrix::test
