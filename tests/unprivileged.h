#pragma once

// Tests of refused permissions, also when the tests run as root: root is refused nothing, so
// what must be refused runs as an unprivileged user. That user must not depend on where the
// build lies (a clone under /root, mode 0700, is out of its reach): it works in a private
// temporary directory of mode 0755 that holds copies of what it must run or read, and a
// directory of its own in there for its files.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace tambrix::test {

struct User {
    uid_t uid;
    gid_t gid;
};

// nobody, or its usual ids where the system has no such entry.
inline User unprivileged_user() {
    if (const passwd* entry = ::getpwnam("nobody"); entry != nullptr && entry->pw_uid != 0) {
        return {entry->pw_uid, entry->pw_gid};
    }
    return {65534, 65534};
}

inline bool running_as_root() {
    return ::geteuid() == 0;
}

// Makes this process `user` when it is root: supplementary groups first, then the group,
// then the user, since each step needs the powers the next one gives up. True when the
// process ends up without root's powers. Called in a child just after fork, so the user is
// looked up before: a name lookup there would load libraries after the fork.
inline bool drop_to(const User& user) {
    if (!running_as_root()) {
        return true;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
        return false;
    }
    // Root's powers must be gone for good, not only set aside.
    return ::geteuid() != 0 && ::setuid(0) != 0;
}

class UnprivilegedArea {
public:
    UnprivilegedArea() : user_(unprivileged_user()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tambrix-other.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot make the unprivileged user's directory");
        }
        path_ = pattern;
        home_ = path_ + "/home";
        if (::mkdir(home_.c_str(), 0700) != 0 ||
            (running_as_root() && ::chown(home_.c_str(), user_.uid, user_.gid) != 0)) {
            throw std::runtime_error("cannot make the unprivileged user's home");
        }
    }
    UnprivilegedArea(const UnprivilegedArea&) = delete;
    UnprivilegedArea& operator=(const UnprivilegedArea&) = delete;
    ~UnprivilegedArea() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // A copy of `file` that the user may read and run; returns where it is. A file is copied
    // once: a second copy over a binary that a child runs would be refused.
    [[nodiscard]] std::string copy(const std::string& file) const {
        std::string into = path_ + "/" + std::filesystem::path(file).filename().string();
        std::filesystem::copy_file(file, into, std::filesystem::copy_options::skip_existing);
        std::filesystem::permissions(into, std::filesystem::perms(0755));
        return into;
    }

    // The user's own directory; what runs as the user keeps its temporary files there.
    [[nodiscard]] const std::string& home() const { return home_; }
    [[nodiscard]] const User& user() const { return user_; }

    // Runs `body` in a child process as the unprivileged user and waits for it; what the body
    // expects and fails is reported from there and fails the calling test. Without root the
    // body runs here, as this user already has no powers to give up.
    void run(const std::function<void()>& body) const {
        if (!running_as_root()) {
            body();
            return;
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 125;
            if (drop_to(user_) && ::setenv("TMPDIR", home_.c_str(), 1) == 0) {
                try {
                    body();
                    status = ::testing::Test::HasFailure() ? 1 : 0;
                } catch (...) {
                    status = 2;
                }
            }
            std::fflush(nullptr);
            ::_exit(status);
        }
        // A child that hangs fails the test in good time rather than at the test's timeout.
        int status = 0;
        pid_t ended = 0;
        for (int waited_ms = 0; ended == 0 && waited_ms < 120'000; waited_ms += 10) {
            ended = ::waitpid(child, &status, WNOHANG);
            if (ended == 0) {
                ::usleep(10'000);
            } else if (ended < 0 && errno == EINTR) {
                ended = 0;
            }
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child as the unprivileged user did not end within 120 s";
        }
        ASSERT_EQ(ended, child) << "waiting for the child as the unprivileged user failed";
        ASSERT_TRUE(WIFEXITED(status)) << "the child as the unprivileged user was ended by signal " << WTERMSIG(status);
        const int exit_status = WEXITSTATUS(status);
        ASSERT_NE(exit_status, 125) << "could not become the unprivileged user";
        ASSERT_NE(exit_status, 2) << "the child as the unprivileged user threw";
        EXPECT_EQ(exit_status, 0) << "the child as the unprivileged user failed (see its failures above)";
    }

private:
    User user_;
    std::string path_;
    std::string home_;
};

}  // namespace tambrix::test
