// The tallies day by day: each date once and in date order, however the days come in, and
// sums over a window of them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "scan/days.h"

namespace tambrix::test {
namespace {

ExactTallies calls(std::uint64_t n) {
    ExactTallies t;
    t.totalCallers = n;
    t.timetally[3] = n;
    return t;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> callers_by_day(const DayTallies& days) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> found;
    for (const DayTally& day : days.days) {
        found.emplace_back(day_key(day.date), day.tallies.totalCallers);
    }
    return found;
}

TEST(DayTallies, EachDateOnceInOrderAndSummedInAWindow) {
    const WindowDate d1{1999, 12, 31};
    const WindowDate d2{2000, 1, 1};
    const WindowDate d3{2000, 2, 29};
    DayTallies days;
    // A clock put back: a later day before an earlier one, and a day again.
    add(days.day(d3), calls(1));
    add(days.day(d1), calls(2));
    add(days.day(d3), calls(4));
    DayTallies more;
    add(more.day(d2), calls(8));
    add(more.day(d1), calls(16));
    more.undated = calls(32);
    days.merge(more);
    EXPECT_EQ(callers_by_day(days), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                                        {day_key(d1), 18}, {day_key(d2), 8}, {day_key(d3), 5}}));
    EXPECT_EQ(days.undated, calls(32));

    const struct {
        DateWindow window;
        std::uint64_t sum;
        std::size_t days;
    } cases[] = {
        {{}, 31, 3},
        {{d2, std::nullopt}, 13, 2},
        {{std::nullopt, d2}, 26, 2},
        {{d2, d2}, 8, 1},
        {{WindowDate{2000, 1, 2}, WindowDate{2000, 2, 28}}, 0, 0},
        // Bounds the wrong way round hold no day.
        {{d3, d1}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days.in(c.window), calls(c.sum));
        EXPECT_EQ(days.within(c.window).size(), c.days);
    }
}

}  // namespace
}  // namespace tambrix::test
