// A build without SQLite, zlib and xxHash for its target: --history is refused at its use.

#include "history/history.h"

namespace tambrix {

struct History::State {};

History::History() = default;

History::~History() = default;

std::optional<HistoryError> History::open(const std::string& /*path*/) {
    return HistoryError{"this build of tambrix has no --history"};
}

bool History::was_new() const {
    return false;
}

std::int64_t History::bytes_read() const {
    return 0;
}

std::optional<HistoryError> History::add(CallersLog& /*log*/, const std::string& /*name*/, bool /*can_seek*/) {
    return HistoryError{"this build of tambrix has no --history"};
}

std::optional<HistoryError> History::totals(const DateWindow& /*window*/, HistoryTotals& /*totals*/) {
    return HistoryError{"this build of tambrix has no --history"};
}

std::optional<HistoryError> History::commit() {
    return HistoryError{"this build of tambrix has no --history"};
}

}  // namespace tambrix
