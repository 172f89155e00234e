/*
 * Shortens a count with integer division alone: it picks the unit first, then drops decimals one
 * at a time until the text fits.
 */
#include "pages/count_text.h"

#include <array>
#include <cstddef>
#include <utility>

namespace tambrix {

std::string count_text(std::int64_t count, int width) {
    std::string digits = std::to_string(count);
    if (static_cast<int>(digits.size()) <= width) {
        return digits;
    }
    const std::string sign = count < 0 ? "-" : "";
    // The magnitude without overflow, also for the most negative count.
    const std::uint64_t magnitude =
        count < 0 ? ~static_cast<std::uint64_t>(count) + 1 : static_cast<std::uint64_t>(count);
    constexpr std::array<char, 6> suffixes = {'K', 'M', 'G', 'T', 'P', 'E'};
    std::uint64_t unit = 1000;
    std::size_t step = 0;
    // Below 1000 no suffix applies, so the digits go back even when wider than `width`.
    if (magnitude < unit) {
        return digits;
    }
    // Leaves one to three digits before the suffix; the bound on `step` ends at 10^18, which still
    // fits 64 bits.
    while (step + 1 < suffixes.size() && magnitude / unit >= 1000) {
        unit *= 1000;
        ++step;
    }
    const std::string whole = std::to_string(magnitude / unit);
    std::string shortest;
    for (int decimals = 3 - static_cast<int>(whole.size()); decimals >= 0; --decimals) {
        std::string text = sign + whole;
        if (decimals > 0) {
            std::uint64_t scale = 1;
            for (int i = 0; i < decimals; ++i) {
                scale *= 10;
            }
            std::string fraction = std::to_string(magnitude % unit / (unit / scale));
            // Restores zeros lost in the division: 1050000 leaves 50000 / 10000 = 5, which must
            // read "05" to give "1.05M".
            fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
            text += '.' + fraction;
        }
        text += suffixes[step];
        if (static_cast<int>(text.size()) <= width) {
            return text;
        }
        shortest = std::move(text);
    }
    // Nothing fitted, so this may exceed `width`: 123456 in three columns gives "123K".
    return shortest;
}

}  // namespace tambrix
