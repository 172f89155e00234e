#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "history/history.h"
#include "scan/days.h"
#include "scan/tallies.h"
#include "scan/window.h"

namespace tambrix {

// A bulletin as the run wrote it: its file name and its code page 437 bytes.
struct WrittenBulletin {
    std::string_view name;
    std::string_view bytes;
};

// What the web page reports.
struct PageReport {
    const ExactTallies& tallies;  // the run's counts: of the window's records, with one
    // The days of those records, in date order: the page's period runs from the first to the
    // last, and its trend is drawn from them.
    std::span<const DayTally> days;
    DateWindow window;                           // --since and --until, as given
    std::uint64_t undated = 0;                   // records a window left out for their date
    std::string_view header;                     // the header words, code page 437, as the pages print them
    std::span<const WrittenBulletin> bulletins;  // in the order written
    const HistoryTotals* history = nullptr;      // with --history: what the history holds
};

// Every tally of the run as one self-contained HTML5 page: a summary, the calls per day,
// a chart and a table of every row for each section, and the bulletins as UTF-8 text. The
// page fetches nothing and runs no script; its one style element is the same on every page,
// so that a single Content-Security-Policy hash serves them all. Every figure and every SVG
// coordinate is worked out in integers, so every platform writes the same bytes.
std::string tallies_html(const PageReport& report);

// The text of that style element, for the hash that the policy names.
std::string_view tallies_html_style();

}  // namespace tambrix
