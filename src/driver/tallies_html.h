#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scan/date_range.h"
#include "scan/tallies.h"

namespace tambrix {

// A bulletin as the run wrote it: its file name and its code page 437 bytes.
struct WrittenBulletin {
    std::string_view name;
    std::string_view bytes;
};

// Every tally of the log as one self-contained HTML5 page: the header words (code page
// 437, as the pages print them) for a title, the period as the pages print it, a table
// with bars for each chart, and the bulletins in the order given, as UTF-8 text. The page
// fetches nothing and runs no script; its one style element is the same on every page, so
// that a single Content-Security-Policy hash serves them all.
std::string tallies_html(const ExactTallies& tallies, const DateRange& dates, std::string_view header,
                         std::span<const WrittenBulletin> bulletins);

// The text of that style element, for the hash that the policy names.
std::string_view tallies_html_style();

}  // namespace tambrix
