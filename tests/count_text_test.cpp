// Counts too wide for their place on a page: shortened to three figures and a unit, cut
// rather than rounded, with fewer figures where the place is narrower still.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string_view>

#include "pages/count_text.h"

namespace tambrix {
namespace {

struct CountCase {
    std::int64_t count;
    int width;
    std::string_view text;
};

TEST(CountText, DigitsWhileTheyFitThenThreeFiguresAndAUnit) {
    for (const CountCase& c : {
             // Digits that fit stay as they are, negative ones too.
             CountCase{0, 1, "0"},
             CountCase{9999999, 7, "9999999"},
             CountCase{-12345, 6, "-12345"},
             // Fewer than four digits cannot be shortened.
             CountCase{999, 2, "999"},
             // Three significant figures, cut, never rounded up.
             CountCase{10100000, 7, "10.1M"},
             CountCase{99999999, 7, "99.9M"},
             CountCase{123456789, 7, "123M"},
             CountCase{1000000000, 7, "1.00G"},
             CountCase{INT_MAX, 7, "2.14G"},
             CountCase{12345, 4, "12K"},
             CountCase{123456, 5, "123K"},
             CountCase{-123456789, 9, "-123M"},
             CountCase{INT_MIN, 10, "-2.14G"},
             CountCase{INT64_MIN, 10, "-9.22E"},
             // Where three figures do not fit, fewer.
             CountCase{1234567, 4, "1.2M"},
             CountCase{1234567, 3, "1M"},
             CountCase{32767, 4, "32K"},
             CountCase{10100000, 4, "10M"},
             // A width too small even for that gives the shortest form.
             CountCase{123456, 2, "123K"},
         }) {
        EXPECT_EQ(count_text(c.count, c.width), c.text) << c.count << " in " << c.width;
    }
}

}  // namespace
}  // namespace tambrix
