#pragma once

// A child process, for what only a process can show: resource limits, signals, other users,
// memory, a terminal multiplexer. It runs the real binary, another program or a function.
// Standard input is /dev/null; standard output and error go through pipes, so that a file
// size limit on the child touches only the files it writes itself.
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "unprivileged.h"

#ifdef TAMBRIX_COVERAGE
extern "C" void __gcov_dump();  // NOLINT(bugprone-reserved-identifier): GCC's own
#endif

namespace tambrix::test {

struct Launch {
    // The real binary with these arguments after its name, and the line search the tests
    // force, if any, before them.
    explicit Launch(std::vector<std::string> args) : arguments(std::move(args)) {
        const std::vector<std::string> command = binary_command();
        arguments.insert(arguments.begin(), command.begin() + 1, command.end());
    }
    // A program found on PATH, argv[0] its name, started without a shell.
    static Launch program(std::vector<std::string> argv) {
        Launch launch({});
        launch.program_argv = std::move(argv);
        return launch;
    }
    // A function, run in the child as its whole life; the child then exits with status 0.
    static Launch function(std::function<void()> body) {
        Launch launch({});
        launch.body = std::move(body);
        return launch;
    }
    Launch& limit_file_size(rlim_t bytes) {
        file_size_limit = bytes;
        return *this;
    }
    // As root, the child runs as the unprivileged user, from the copy of the binary in `area`.
    Launch& as_unprivileged(const UnprivilegedArea& area) {
        unprivileged = area.user();
        binary = area.copy(TAMBRIX_BINARY);
        return *this;
    }
    Launch& without_variable(std::string name) {
        unset_variables.push_back(std::move(name));
        return *this;
    }
    // Every pread(2) from a file's start waits for the test's word (the kernel's seccomp user
    // notification), so that the test can hold it with its log open and nothing of it read
    // (Child::wait_until_reading), whatever the scheduler does, then let it go on
    // (Child::release_reads).
    Launch& with_reads_held() {
        reads_held = true;
        return *this;
    }
    // Standard output starts full, and non-blocking (as a descriptor shared with a program
    // that set O_NONBLOCK): the child finds it full until the test reads (Child::finish).
    Launch& with_output_full_and_non_blocking() {
        output_full = true;
        return *this;
    }

    // The child leads a session of its own whose controlling terminal is the terminal
    // `name` (a pseudo-terminal's other end); with `output`, standard output is that name
    // opened in the session, not the pipe.
    Launch& in_terminal(std::string name, std::string output = {}) {
        terminal = std::move(name);
        terminal_output = std::move(output);
        return *this;
    }

    std::vector<std::string> arguments;
    std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    std::optional<User> unprivileged;       // as root, the user the child runs as
    std::string binary = TAMBRIX_BINARY;    // the real binary, or its copy for another user
    std::vector<std::string> program_argv;  // another program than the binary
    std::function<void()> body;             // a function instead of a program
    std::string terminal;                   // the controlling terminal, if any
    std::string terminal_output;            // standard output's name, opened in it
    std::vector<std::string> unset_variables;
    bool reads_held = false;
    bool output_full = false;
};

struct Finished {
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
    std::string err;
    long max_rss_kib = 0;
};

class Child {
public:
    Child(const std::string& directory, const Launch& launch) {
        std::array<int, 2> out{};
        std::array<int, 2> err{};
        if (::pipe(out.data()) != 0 || ::pipe(err.data()) != 0) {
            return;
        }
        if (launch.output_full && !fill(out[1], output_filler_)) {
            return;
        }
        // The filter's listener comes back from the child over a socket.
        std::array<int, 2> listener_socket{-1, -1};
        if (launch.reads_held && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, listener_socket.data()) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (int fd : {null, out[0], out[1], err[0], err[1]}) {
                ::close(fd);
            }
            if (launch.reads_held && !hold_reads(listener_socket[1])) {
                ::_exit(125);
            }
            exec(directory, launch);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (launch.reads_held) {
            ::close(listener_socket[1]);
            listener_ = receive_fd(listener_socket[0]);
            ::close(listener_socket[0]);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            static_cast<void>(finish());
        }
        stop_answering();
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool started() const { return pid_ > 0; }

    // Whether the child has `path` open right now (false once it has ended).
    [[nodiscard]] bool has_open(const std::string& path) const {
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (dir == nullptr) {
            return false;
        }
        bool found = false;
        while (const dirent* entry = ::readdir(dir)) {
            std::array<char, 4096> target{};
            const std::string link = fds + "/" + entry->d_name;
            const ssize_t size = ::readlink(link.c_str(), target.data(), target.size() - 1);
            if (size > 0 && std::string(target.data(), static_cast<std::size_t>(size)) == path) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        return found;
    }

    // Whether the child is asleep: waiting in a system call (a pause, a full pipe), not
    // running, not stopped, not waiting for the disk.
    [[nodiscard]] bool sleeping() const {
        std::array<char, 512> stat{};
        const int fd = ::open(("/proc/" + std::to_string(pid_) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const ssize_t size = ::read(fd, stat.data(), stat.size() - 1);
        ::close(fd);
        const std::string line(stat.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
        // The name in parentheses may hold anything; the state follows the last of them.
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    }

    // With Launch::with_reads_held: waits until the child's read of `path` is held, answering
    // every read of another file (the dynamic loader's) meanwhile; false if the child ended
    // first, or its reads could not be held.
    bool wait_until_reading(const std::string& path) {
        while (listener_ >= 0 && !held_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 10) < 0 && errno != EINTR) {
                return false;
            }
            if ((ready.revents & POLLIN) != 0) {
                seccomp_notif notice{};
                if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &notice) != 0) {
                    continue;
                }
                if (reads(notice, path)) {
                    held_ = notice.id;
                    return true;
                }
                answer(listener_, notice.id);
            } else if (ended()) {
                return false;
            }
        }
        return held_.has_value();
    }

    // Lets the held read go on, and every read after it.
    void release_reads() {
        if (listener_ < 0 || answering_.joinable()) {
            return;
        }
        if (held_) {
            answer(listener_, *held_);
            held_.reset();
        }
        answering_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd ready{listener_, POLLIN, 0};
                if (::poll(&ready, 1, 10) > 0 && (ready.revents & POLLIN) != 0) {
                    seccomp_notif notice{};
                    if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &notice) == 0) {
                        answer(listener_, notice.id);
                    }
                } else if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
                    return;
                }
            }
        });
    }

    // Whether the child has ended, without waiting for it.
    [[nodiscard]] bool ended() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }

    // Reads its output to the end and waits for it.
    Finished finish() {
        release_reads();
        static_cast<void>(drop(out_, output_filler_));
        Finished done;
        std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
        std::array<std::string*, 2> into{&done.out, &done.err};
        int open = 2;
        while (open > 0) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                std::array<char, 4096> chunk{};
                const ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
                if (got > 0) {
                    into[i]->append(chunk.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        rusage usage{};
        while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        stop_answering();
        done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        done.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        done.max_rss_kib = usage.ru_maxrss;
        return done;
    }

private:
    // In the child: every pread64 from offset 0 from here on waits for the listener, which
    // goes to the parent. The dynamic loader's reads start further on, so that the child
    // runs freely up to its first read of the log. The child is no other architecture than
    // the test's: no check of it is needed.
    static bool hold_reads(int socket) {
        constexpr std::uint32_t offset = offsetof(seccomp_data, args) + 3 * sizeof(std::uint64_t);
        std::array<sock_filter, 8> program{{
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pread64, 0, 5),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset + 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        }};
        const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
            return false;
        }
        const auto listener = static_cast<int>(
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
        if (listener < 0) {
            return false;
        }
        std::array<char, CMSG_SPACE(sizeof(int))> control{};
        char byte = 0;
        iovec data{&byte, 1};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
        const bool sent = ::sendmsg(socket, &message, 0) == 1;
        ::close(listener);
        ::close(socket);
        return sent;
    }

    static int receive_fd(int socket) {
        std::array<char, CMSG_SPACE(sizeof(int))> control{};
        char byte = 0;
        iovec data{&byte, 1};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) {
            return -1;
        }
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
            return -1;
        }
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
        return fd;
    }

    // The call goes on as the child made it.
    static void answer(int listener, std::uint64_t id) {
        seccomp_notif_resp response{};
        response.id = id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        static_cast<void>(::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response));
    }

    // Whether the held call reads the file at `path`.
    [[nodiscard]] bool reads(const seccomp_notif& notice, const std::string& path) const {
        std::array<char, 4096> target{};
        const std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(notice.data.args[0]);
        const ssize_t size = ::readlink(link.c_str(), target.data(), target.size() - 1);
        return size > 0 && std::string(target.data(), static_cast<std::size_t>(size)) == path;
    }

    void stop_answering() {
        stop_.store(true);
        if (answering_.joinable()) {
            answering_.join();
        }
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }

    // Fills the pipe to the last byte, its descriptor left non-blocking: the child shares it.
    static bool fill(int fd, std::size_t& filler) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            return false;
        }
        const std::array<char, 4096> chunk{};
        for (;;) {
            const ssize_t wrote = ::write(fd, chunk.data(), chunk.size());
            if (wrote > 0) {
                filler += static_cast<std::size_t>(wrote);
            } else if (errno != EINTR) {
                break;
            }
        }
        return errno == EAGAIN;
    }

    // Reads and drops the filler still in a pipe.
    static bool drop(int fd, std::size_t& filler) {
        while (filler > 0) {
            std::array<char, 4096> chunk{};
            const ssize_t got = ::read(fd, chunk.data(), std::min(chunk.size(), filler));
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                return false;
            }
            filler -= got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        return true;
    }

    [[noreturn]] static void exec(const std::string& directory, const Launch& launch) {
        if (launch.file_size_limit) {
            const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(126);
            }
        }
        if (launch.unprivileged && !drop_to(*launch.unprivileged)) {
            ::_exit(126);
        }
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (!launch.terminal.empty()) {
            // The first terminal a session leader opens becomes its controlling terminal.
            const int fd = ::setsid() < 0 ? -1 : ::open(launch.terminal.c_str(), O_RDWR);
            const int out =
                fd < 0 || launch.terminal_output.empty() ? fd : ::open(launch.terminal_output.c_str(), O_WRONLY);
            if (fd < 0 || out < 0 || (out != fd && (::dup2(out, STDOUT_FILENO) < 0 || ::close(out) != 0))) {
                ::_exit(126);
            }
            ::close(fd);
        }
        for (const std::string& name : launch.unset_variables) {
            ::unsetenv(name.c_str());
        }
        if (launch.body) {
            launch.body();
#ifdef TAMBRIX_COVERAGE
            // _exit skips the exit handlers, among them the one that writes the counts of a
            // coverage build (scripts/coverage.sh).
            __gcov_dump();
#endif
            ::_exit(0);
        }
        std::vector<std::string> copies = launch.program_argv;
        if (copies.empty()) {
            copies.push_back(launch.binary);
            copies.insert(copies.end(), launch.arguments.begin(), launch.arguments.end());
        }
        std::vector<char*> argv;
        argv.reserve(copies.size() + 1);
        for (auto& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (launch.program_argv.empty()) {
            ::execv(argv[0], argv.data());
        } else {
            ::execvp(argv[0], argv.data());
        }
        ::_exit(127);
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    std::size_t output_filler_ = 0;      // with_output_full_and_non_blocking(): filler still in the pipe
    int listener_ = -1;                  // with_reads_held(): the seccomp listener
    std::optional<std::uint64_t> held_;  // the read waiting for release_reads()
    std::thread answering_;              // answers the reads after release_reads()
    std::atomic<bool> stop_{false};
};

inline Finished run_child(const std::string& directory, const Launch& launch) {
    Child child(directory, launch);
    return child.finish();
}

// Whether the process is waiting in one of these system calls.
inline bool waiting_in(pid_t pid, std::initializer_list<long> numbers) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::array<char, 32> text{};
    const ssize_t size = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (size <= 0) {
        return false;
    }
    // "running" while it runs; otherwise its number first.
    char* end = nullptr;
    const long now = std::strtol(text.data(), &end, 10);
    return end != text.data() && std::find(numbers.begin(), numbers.end(), now) != numbers.end();
}

// Line y (1 to 25) of the final screen the binary printed, trailing blanks already gone.
inline std::string screen_line(const std::string& out, int y) {
    std::size_t start = 0;
    for (int line = 1; line < y; ++line) {
        const std::size_t newline = out.find('\n', start);
        if (newline == std::string::npos) {
            return {};
        }
        start = newline + 1;
    }
    return out.substr(start, out.find('\n', start) - start);
}

}  // namespace tambrix::test
