#pragma once

#include "system/ending_signals.h"
#include "system/terminal_output.h"

namespace tambrix {

// A terminal on a file descriptor, sized with TIOCGWINSZ. Its writes wait for the terminal
// with the ending signals let through: output stopped with Ctrl-S must not keep a SIGTERM
// from ending the run.
class FdTerminal final : public TerminalOutput {
public:
    explicit FdTerminal(int fd) : fd_(fd) {}
    bool write(std::string_view bytes) override;
    TerminalSize size() override;
    [[nodiscard]] std::optional<SystemError> failure() const override { return failure_; }
    bool lost_what_it_showed() override;
    bool was_resized() override;
    void note_cursor_hidden(bool hidden) override;

private:
    int fd_;
    std::optional<SystemError> failure_;
    unsigned long continued_ = times_continued();
    unsigned long resized_ = times_resized();
};

}  // namespace tambrix
