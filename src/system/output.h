#pragma once

#include <array>
#include <optional>
#include <streambuf>
#include <string_view>

#include "system/error.h"

namespace tambrix {

// Standard output or standard error as a stream buffer that writes straight to the system
// and keeps why the first write that failed did, so that the run can say so at its end
// instead of losing the failure inside a stream.
class SystemOutput final : public std::streambuf {
public:
    enum class Which { standard_output, standard_error };
    explicit SystemOutput(Which which);
    SystemOutput(const SystemOutput&) = delete;
    SystemOutput& operator=(const SystemOutput&) = delete;
    ~SystemOutput() override;

    // The reason of the first failed write; nothing while every write went through. Once one
    // failed, the rest is dropped. A reader that went away is no failure here: that ends the
    // program by SIGPIPE as it ends any other, and where the signal is ignored the output is
    // dropped as it always was.
    [[nodiscard]] std::optional<SystemError> failure() const { return failure_; }
    // Why the reader went away, when it did: for data written here (the JSON) that is a
    // failure all the same, which the run tells apart from the screen's text.
    [[nodiscard]] std::optional<SystemError> reader_gone() const { return reader_gone_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    void send(std::string_view bytes);
    void flush_buffer();

    int target_;
    std::array<char, 4096> buffer_{};
    std::optional<SystemError> failure_;
    std::optional<SystemError> reader_gone_;
    bool dropping_ = false;
};

}  // namespace tambrix
