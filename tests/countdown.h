#pragma once

// "The N-th call fails", for every fake that makes calls fail by their number: the file
// system in memory, the real POSIX calls with faults injected, the history's database files.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tambrix::test {

// The calls a failure can be aimed at, named after the POSIX calls they stand for; `any`
// counts every call a fake counts.
enum class Call {
    any,
    open,
    fstat,
    fstatat,
    readlink,
    pread,
    write,
    fchmod,
    fsync,
    close,
    rename,
    unlink,
    access,
    fchown,
    lock
};
inline constexpr std::size_t call_kinds = static_cast<std::size_t>(Call::lock) + 1;

// transient: the call fails once; persistent: it and every later one it is aimed at fail.
enum class Failure { none, transient, persistent };

class Countdown {
public:
    // Call number `call` (from 1) of every kind, or of `kind` alone, fails with `error`;
    // with `about`, only the calls about that (a file's name, as the fake names it) count.
    // Each failure planned so counts the calls for itself: planned together, they all come.
    void plan(std::uint64_t call, Failure failure, int error, Call kind = Call::any, std::string about = {}) {
        if (failure != Failure::none) {
            planned_.push_back(
                {.call = call, .failure = failure, .error = error, .kind = kind, .about = std::move(about)});
        }
    }

    // Counts a call of `kind` about `about`: the error it fails with, when a plan says so.
    std::optional<int> count(Call kind, std::string_view about = {}) {
        ++calls_[0];
        ++calls_[static_cast<std::size_t>(kind)];
        std::optional<int> error;
        for (Planned& plan : planned_) {
            if ((plan.kind != Call::any && plan.kind != kind) || (!plan.about.empty() && plan.about != about)) {
                continue;
            }
            ++plan.seen;
            if (plan.seen == plan.call) {
                plan.failing = true;
            }
            if (plan.failing && !error) {
                error = plan.error;
            }
            if (plan.failure == Failure::transient) {
                plan.failing = false;
            }
        }
        return error;
    }

    // Whether a plan counts only the calls about one thing, so that a fake must say what each is about.
    [[nodiscard]] bool aimed() const {
        return std::any_of(planned_.begin(), planned_.end(), [](const Planned& plan) { return !plan.about.empty(); });
    }

    // The calls counted so far, of every kind or of one.
    [[nodiscard]] std::uint64_t calls(Call kind = Call::any) const { return calls_[static_cast<std::size_t>(kind)]; }

private:
    struct Planned {
        std::uint64_t call;
        Failure failure;
        int error;
        Call kind;
        std::string about;
        std::uint64_t seen = 0;  // the calls it is aimed at, so far
        bool failing = false;
    };
    std::vector<Planned> planned_;
    std::array<std::uint64_t, call_kinds> calls_{};
};

}  // namespace tambrix::test
