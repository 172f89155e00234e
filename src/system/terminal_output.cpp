/*
 * Matches a character set's name against two spellings of UTF-8, ignoring ASCII case.
 */
#include "system/terminal_output.h"

#include <algorithm>

namespace tambrix {

bool codeset_is_utf8(std::string_view codeset) {
    auto same = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char l, char r) {
            // Only the left side is raised, so `b` must come in capitals.
            return (l >= 'a' && l <= 'z' ? static_cast<char>(l - 'a' + 'A') : l) == r;
        });
    };
    return same(codeset, "UTF-8") || same(codeset, "UTF8");
}

}  // namespace tambrix
