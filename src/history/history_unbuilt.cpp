// A build without SQLite, zlib and xxHash for its target: --history is refused at its use.

#include "history/history.h"
#include "history/stream_log.h"

namespace tambrix {

struct History::State {};

History::History() = default;

History::~History() = default;

std::optional<HistoryError> History::open(DatabaseFiles* /*files*/, FolderId /*folder*/, const std::string& /*name*/,
                                          const std::string& /*path*/, std::chrono::milliseconds /*wait*/) {
    return HistoryError{"this build of tambrix has no --history"};
}

void History::passed_over() {}

bool History::was_new() const {
    return false;
}

std::int64_t History::bytes_read() const {
    return 0;
}

std::optional<HistoryError> History::add(CallersLog& /*log*/, const std::string& /*name*/, bool /*can_seek*/) {
    return HistoryError{"this build of tambrix has no --history"};
}

std::optional<HistoryError> History::totals(const DateWindow& /*window*/, bool /*by_day*/, HistoryTotals& /*totals*/) {
    return HistoryError{"this build of tambrix has no --history"};
}

std::optional<HistoryError> History::commit() {
    return HistoryError{"this build of tambrix has no --history"};
}

OpenedFile StreamFiles::open_to_read(FolderId /*folder*/, const std::string& /*name*/) {
    return {};
}

ReadResult StreamFiles::read_at(FileId /*file*/, char* /*data*/, std::size_t /*size*/, std::int64_t offset) {
    start_ = offset;
    ended_ = true;
    return {.count = 0, .failed = true, .error = {}};
}

LogSource source_of(std::istream& /*in*/) {
    return [](char* /*data*/, std::size_t /*size*/) { return ReadResult{.count = 0, .failed = true, .error = {}}; };
}

LogSource gunzip(Files& /*files*/, FileId /*file*/) {
    return [](char* /*data*/, std::size_t /*size*/) { return ReadResult{.count = 0, .failed = true, .error = {}}; };
}

}  // namespace tambrix
