#pragma once

#include <cstdint>
#include <string>

namespace tambrix {

// A count in at most `width` characters: its digits when they fit; otherwise three
// significant figures with K, M or G (10100000 is "10.1M", 123456789 "123M"), cut rather
// than rounded, so that a page never shows more than was counted; with fewer figures where
// three do not fit ("10M"). A count that cannot be shortened (fewer than four digits) is
// its digits.
std::string count_text(std::int64_t count, int width);

}  // namespace tambrix
