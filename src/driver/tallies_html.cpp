#include "driver/tallies_html.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "screen/cp437.h"

namespace tambrix {

namespace {

// Explicit newlines rather than a raw literal: the hash in the policy is of these bytes,
// whatever line ends a checkout of the source has. Colours keep 4.5:1 contrast for text in
// both schemes; on paper the light scheme is used, whatever the screen prefers. Bars are SVG
// shapes filled from here, so they print without "background graphics". The charts' text is
// in the SVG's own units (a chart is 3000 wide), so it keeps its place among the bars at any
// width; charts stop growing at 28rem, where that text is about the size of the page's.
constexpr char style_text[] =
    "\n"
    ":root{color-scheme:light dark;--fg:#1c1e21;--bg:#fff;--muted:#545b64;--line:#d3d7dc;--bar:#2f6690;"
    "--panel:#f3f5f7}\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#e4e6ea;--bg:#16181c;--muted:#a9b0b9;--line:#3b4048;"
    "--bar:#79aee0;--panel:#1f2227}}\n"
    "*{box-sizing:border-box}\n"
    "html{background:var(--bg);color:var(--fg)}\n"
    "body{margin:0 auto;max-width:80rem;padding:1rem;font:1rem/1.45 system-ui,-apple-system,\"Segoe UI\","
    "Roboto,\"DejaVu Sans\",sans-serif}\n"
    "h1{font-size:1.7rem;line-height:1.2;margin:0 0 .25rem;overflow-wrap:anywhere}\n"
    "h2{font-size:1.15rem;margin:0 0 .5rem}\n"
    "h3{font-size:1rem;margin:.75rem 0 .25rem}\n"
    "header p{margin:0;color:var(--muted);font-size:1.05rem}\n"
    "main{margin:1rem 0}\n"
    "section{background:var(--panel);border:1px solid var(--line);border-radius:.4rem;padding:.75rem;"
    "margin:0 0 1.25rem;min-width:0;break-inside:avoid}\n"
    ".panels{columns:2 20rem;column-gap:1.25rem}\n"
    "dl{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:.6rem 1rem;margin:0}\n"
    "@media (min-width:44rem){dl{grid-template-columns:repeat(4,minmax(0,1fr))}}\n"
    "dt{color:var(--muted);font-size:.85rem}\n"
    "dd{margin:0;font-size:1.3rem;font-weight:600;line-height:1.25;overflow-wrap:anywhere;"
    "font-variant-numeric:tabular-nums}\n"
    "dd span{display:block;font-size:.85rem;font-weight:normal;color:var(--muted)}\n"
    "table{border-collapse:collapse;width:100%;margin:.25rem 0 .5rem}\n"
    "caption{text-align:left;font-weight:600;padding:.25rem 0}\n"
    "th,td{padding:.1rem .4rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:middle}\n"
    "thead th{color:var(--muted);font-weight:600;white-space:nowrap}\n"
    "tbody th{font-weight:normal;white-space:nowrap}\n"
    "tfoot th,tfoot td{font-weight:600;border-bottom:0}\n"
    ".n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "td.n{overflow-wrap:anywhere}\n"
    ".b{width:45%;min-width:3rem}\n"
    ".b svg{display:block;width:100%;height:.8rem}\n"
    "rect{fill:var(--bar)}\n"
    "svg.chart{display:block;width:100%;max-width:28rem;height:auto;margin:.25rem auto}\n"
    ".chart line{stroke:var(--line);stroke-width:6px}\n"
    ".chart line.axis{stroke:var(--muted)}\n"
    ".chart text{fill:var(--muted);font-size:110px}\n"
    ".chart .y,.chart .e{text-anchor:end}\n"
    ".chart .m{text-anchor:middle}\n"
    ".chart .h{text-anchor:middle}\n"
    ".note{color:var(--muted);font-size:.85rem;margin:.25rem 0}\n"
    ".vh{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}\n"
    "details{margin:.25rem 0}\n"
    "summary{cursor:pointer;padding:.25rem 0}\n"
    "pre{font-family:ui-monospace,\"DejaVu Sans Mono\",\"Cascadia Mono\",Consolas,Menlo,monospace;"
    "font-size:.8rem;line-height:1.1;margin:.25rem 0 .75rem;padding:.25rem;overflow-x:auto}\n"
    "footer{color:var(--muted);font-size:.9rem}\n"
    "@media (min-width:84rem){#written{columns:2;column-gap:1.25rem}#written h2{column-span:all}"
    "#written div{break-inside:avoid}}\n"
    "@media print{@page{size:A4;margin:12mm}"
    ":root{color-scheme:light;--fg:#000;--bg:#fff;--muted:#333;--line:#999;--bar:#555;--panel:#fff}"
    "body{max-width:none;padding:0 2px;font:8pt/1.25 system-ui,-apple-system,\"Segoe UI\",Roboto,"
    "\"DejaVu Sans\",sans-serif}h1{font-size:14pt}h2{font-size:10pt;margin:0 0 2pt}main{margin:4pt 0}"
    "section{padding:4pt 6pt;margin:0 0 6pt;border-radius:0}.panels{columns:2;column-gap:6pt}"
    "dl{grid-template-columns:repeat(4,minmax(0,1fr));gap:3pt 8pt}dd{font-size:10pt}dd span,dt,.note{font-size:7pt}"
    "details{display:none}table{margin:0 0 2pt}caption{padding:0}th,td{padding:0 3pt}"
    "svg.chart{max-width:none;margin:0}.b svg{height:6pt}footer{display:none}"
    "#written{break-before:page;columns:1}h3{font-size:8pt;margin:3pt 0 0}"
    "pre{font-size:7.5pt;line-height:1.1;overflow:visible;margin:0;padding:0}}\n";

using Wide = unsigned __int128;

// Text is UTF-8 here. The no-break space goes as a reference: a reader of the source could
// not tell it from a plain one, and checkers take it for trailing white space.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (c == '\'' && attribute) {
            out += "&#39;";
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&#160;";
            ++i;
        } else {
            out += c;
        }
    }
}

void text(std::string& out, std::string_view value) {
    append_escaped(out, value, false);
}

void attribute_value(std::string& out, std::string_view value) {
    append_escaped(out, value, true);
}

// Code page 437 as the screen shows it: every byte its glyph, so that no control
// character reaches the page.
std::string glyphs(std::string_view cp437) {
    std::string utf8;
    for (const char c : cp437) {
        utf8 += cp437_to_utf8(static_cast<unsigned char>(c));
    }
    return utf8;
}

// The header words without the blanks around them, which show as nothing on a page either.
std::string_view trimmed(std::string_view header) {
    const std::size_t first = header.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return header.substr(first, header.find_last_not_of(' ') - first + 1);
}

constexpr std::string_view page_name = "Caller statistics";

std::string heading_of(std::string_view header) {
    return trimmed(header).empty() ? std::string(page_name) : glyphs(trimmed(header));
}

std::string decimal(Wide value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Every count on the page in one form, grouped in thousands as a reader expects.
std::string with_commas(Wide value) {
    std::string digits = decimal(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string counted(Wide count, std::string_view one, std::string_view many) {
    return with_commas(count) + " " + std::string(count == 1 ? one : many);
}

// `part` of `whole` in `length` units, rounded to the nearest; 128 bits hold every product.
std::uint64_t scaled(Wide part, Wide whole, std::uint64_t length) {
    return whole == 0 ? 0 : static_cast<std::uint64_t>((part * length * 2 + whole) / (whole * 2));
}

// A share as a whole percentage, never rounded to 0 or 100 when it is neither.
std::string percent(Wide part, Wide whole) {
    const std::uint64_t p = scaled(part, whole, 100);
    if (p == 0 && part != 0) {
        return "<1%";
    }
    if (p == 100 && part < whole) {
        return ">99%";
    }
    return std::to_string(p) + "%";
}

// --- Days, as the calendar counts them ---------------------------------------------------

// Days since 1970-01-01 of a date, and back. A date the log spells outside the calendar
// (31 February) falls on the day it would be counted to (3 March).
std::int64_t day_number(const WindowDate& date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

WindowDate date_of(std::int64_t number) {
    const std::int64_t z = number + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return {static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string month_name(int month) {
    return month >= 1 && month <= 12 ? month_names[static_cast<std::size_t>(month - 1)] : "?";
}

// "1 Mar 1993": the day as written, with its four-digit year.
std::string in_words(const WindowDate& date) {
    return std::to_string(date.day) + " " + month_name(date.month) + " " + std::to_string(date.year);
}

// --- What the page says of its period ----------------------------------------------------

struct Period {
    std::optional<WindowDate> first;  // the first and last dated record shown
    std::optional<WindowDate> last;
    std::int64_t length = 0;  // in calendar days, both ends counted
};

Period period_of(std::span<const DayTally> days) {
    Period period;
    if (days.empty()) {
        return period;
    }
    period.first = days.front().date;
    period.last = days.back().date;
    period.length = day_number(days.back().date) - day_number(days.front().date) + 1;
    return period;
}

// The period in words: "1 Mar 1993 - 21 Mar 1993, 21 days", or what stands for one where no
// record is dated inside.
std::string period_words(const PageReport& report, const Period& period) {
    if (period.first) {
        std::string words = in_words(*period.first);
        if (!(*period.last == *period.first)) {
            words += " \u2013 " + in_words(*period.last);
        }
        return words + ", " + counted(static_cast<Wide>(period.length), "day", "days");
    }
    const DateWindow& window = report.window;
    if (window.since && window.until) {
        return *window.since == *window.until
                   ? "No calls on " + in_words(*window.since)
                   : "No calls between " + in_words(*window.since) + " and " + in_words(*window.until);
    }
    if (window.since) {
        return "No calls since " + in_words(*window.since);
    }
    if (window.until) {
        return "No calls up to " + in_words(*window.until);
    }
    return report.tallies.totalCallers == 0 ? "No calls in this log"
                                            : "No call in this log has a date that can be read";
}

// The window's title, which shows about 70 characters; checkers hold a page to that, counting
// them as the source spells them, references and all. The board's name is cut to make room
// for the period, with an ellipsis. The result is escaped already.
constexpr std::size_t longest_title = 70;

std::size_t source_length(std::string_view escaped) {
    std::size_t characters = 0;
    for (const char c : escaped) {
        characters += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return characters;
}

std::string escaped_window_title(std::string_view header, std::string_view period) {
    std::string tail;
    text(tail, period);
    const std::string lead = std::string(page_name) + ": ";
    if (trimmed(header).empty()) {
        return lead + tail;
    }
    tail = ", " + tail;
    const std::size_t room = longest_title - std::min(longest_title, source_length(lead) + source_length(tail));
    std::string board;
    std::size_t characters = 0;
    std::size_t fits = 0;  // how much of `board` leaves room for the ellipsis
    for (const char c : trimmed(header)) {
        std::string piece;
        text(piece, cp437_to_utf8(static_cast<unsigned char>(c)));
        // A glyph is one character, a reference as many as its bytes.
        characters += piece.starts_with('&') ? piece.size() : 1;
        if (characters > room) {
            std::string title = lead;
            title += board.substr(0, fits);
            title += "\u2026";
            title += tail;
            return title;
        }
        board += piece;
        if (characters < room) {
            fits = board.size();
        }
    }
    return lead + board + tail;
}

// --- Charts ----------------------------------------------------------------------------

// The lines of a chart's scale: `ticks` steps of `step`, a 1, 2 or 5 times a power of ten,
// the smallest that reaches the largest count in six steps at most.
struct Scale {
    Wide step = 1;
    std::uint64_t ticks = 1;
    [[nodiscard]] Wide top() const { return step * ticks; }
};

Scale scale_for(std::uint64_t peak) {
    for (Wide power = 1;; power *= 10) {
        for (const Wide digit : {1, 2, 5}) {
            const Wide step = digit * power;
            const Wide ticks = (peak + step - 1) / step;
            if (ticks <= 6) {
                return {step, std::max<std::uint64_t>(static_cast<std::uint64_t>(ticks), 1)};
            }
        }
    }
}

// A chart in a 3000 x 1450 box: the scale's lines and their counts on the left, a column per
// count, and labels under the columns.
constexpr int chart_width = 3000;
constexpr int chart_height = 1450;
constexpr int plot_top = 70;
constexpr int plot_bottom = 1200;
constexpr int label_line = 1320;
// Hours alternate between two lines, so that each label has two columns' room.
constexpr int second_label_line = 1420;
// A column of a count above 0 is never less than this high: visibly not 0.
constexpr int least_column = 16;

struct Column {
    std::uint64_t count = 0;
    std::string label;  // under the column, or "" for none
};

void number_attribute(std::string& out, const char* name, std::int64_t value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += std::to_string(value);
    out += '"';
}

// A label's width in the chart's units, a little more than the widest of the page's fonts
// gives it ("May 1996" is about 540 at 110 units a letter), and the least room between two.
constexpr std::int64_t label_letter = 70;
constexpr std::int64_t label_gap = 60;

// Where column i of `n` between `left` and `right` stands: its slot's share of the plot, less
// a gap, and at most 400 wide.
struct Bar {
    std::int64_t x = 0;
    std::int64_t width = 0;
};

Bar bar_of(std::int64_t i, std::int64_t n, std::int64_t left, std::int64_t right) {
    const std::int64_t plot = right - left;
    const std::int64_t from = left + i * plot / n;
    const std::int64_t slot = left + (i + 1) * plot / n - from;
    const std::int64_t width = std::min<std::int64_t>(slot - std::max<std::int64_t>(slot / 5, 4), 400);
    return {from + (slot - width) / 2, width};
}

// The span a few-labels chart's label takes: the first starts at its column's left edge, the
// last ends at its right edge, any other is centred on its column.
std::pair<std::int64_t, std::int64_t> label_span(const Column& column, std::int64_t i, std::int64_t n,
                                                 std::int64_t left, std::int64_t right) {
    const Bar bar = bar_of(i, n, left, right);
    const auto width = static_cast<std::int64_t>(column.label.size()) * label_letter;
    if (i == 0 && n > 1) {
        return {bar.x, bar.x + width};
    }
    if (i == n - 1 && n > 1) {
        return {bar.x + bar.width - width, bar.x + bar.width};
    }
    const std::int64_t middle = bar.x + bar.width / 2;
    return {middle - width / 2, middle + width - width / 2};
}

// Of the labels asked for, those that keep apart: the first and the last, then from the left
// each that leaves room to the one before it and to the last. Columns are narrow when many,
// so a label between them may have to go.
std::vector<bool> labels_kept(const std::vector<Column>& columns, std::int64_t left, std::int64_t right) {
    const auto n = static_cast<std::int64_t>(columns.size());
    std::vector<bool> kept(columns.size(), false);
    std::optional<std::pair<std::int64_t, std::int64_t>> last;
    if (n > 1 && !columns.back().label.empty()) {
        last = label_span(columns.back(), n - 1, n, left, right);
    }
    std::optional<std::int64_t> reach;  // the right end of the last label kept from the left
    for (std::int64_t i = 0; i < n; ++i) {
        const Column& column = columns[static_cast<std::size_t>(i)];
        if (column.label.empty()) {
            continue;
        }
        const auto span = label_span(column, i, n, left, right);
        const bool is_last = i == n - 1 && last;
        const bool clear_of_before = !reach || span.first >= *reach + label_gap;
        const bool clear_of_last = is_last || !last || span.second + label_gap <= last->first;
        if (is_last || i == 0 || (clear_of_before && clear_of_last)) {
            kept[static_cast<std::size_t>(i)] = true;
            reach = span.second;
        }
    }
    return kept;
}

// `hour_labels`: every column has its label, on two lines by turns; otherwise the labels are
// few and the first and the last stand at the ends.
void column_chart(std::string& out, const std::vector<Column>& columns, const Scale& scale, bool hour_labels) {
    const std::string top_label = with_commas(scale.top());
    const int left = 80 + 64 * static_cast<int>(top_label.size());
    const int right = chart_width - 20;
    const auto n = static_cast<std::int64_t>(columns.size());
    const std::vector<bool> kept =
        hour_labels ? std::vector<bool>(columns.size(), true) : labels_kept(columns, left, right);
    out += "<svg class=\"chart\" viewBox=\"0 0 ";
    out += std::to_string(chart_width);
    out += ' ';
    out += std::to_string(chart_height);
    out += "\" aria-hidden=\"true\" focusable=\"false\">\n";
    for (std::uint64_t t = 0; t <= scale.ticks; ++t) {
        const auto y = static_cast<std::int64_t>(plot_bottom - scaled(t, scale.ticks, plot_bottom - plot_top));
        out += t == 0 ? "<line class=\"axis\"" : "<line";
        number_attribute(out, "x1", left - 30);
        number_attribute(out, "y1", y);
        number_attribute(out, "x2", right);
        number_attribute(out, "y2", y);
        out += "/><text class=\"y\"";
        number_attribute(out, "x", left - 50);
        number_attribute(out, "y", y + 38);
        out += ">";
        out += with_commas(scale.step * t);
        out += "</text>\n";
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const auto [x, width] = bar_of(i, n, left, right);
        const Column& column = columns[static_cast<std::size_t>(i)];
        if (column.count != 0) {
            const auto height = std::max<std::int64_t>(
                static_cast<std::int64_t>(scaled(column.count, scale.top(), plot_bottom - plot_top)), least_column);
            out += "<rect";
            number_attribute(out, "x", x);
            number_attribute(out, "y", plot_bottom - height);
            number_attribute(out, "width", width);
            number_attribute(out, "height", height);
            out += "/>\n";
        }
        if (column.label.empty() || !kept[static_cast<std::size_t>(i)]) {
            continue;
        }
        const char* anchor = "m";
        std::int64_t at = x + width / 2;
        if (!hour_labels && i == 0 && n > 1) {
            anchor = "s";
            at = x;
        } else if (!hour_labels && i == n - 1 && n > 1) {
            anchor = "e";
            at = x + width;
        }
        out += "<text class=\"";
        out += hour_labels ? "h" : anchor;
        out += '"';
        number_attribute(out, "x", at);
        number_attribute(out, "y", hour_labels && i % 2 == 1 ? second_label_line : label_line);
        out += ">";
        text(out, column.label);
        out += "</text>\n";
    }
    out += "</svg>\n";
}

std::uint64_t peak_of(const std::vector<Column>& columns) {
    std::uint64_t peak = 0;
    for (const Column& column : columns) {
        peak = std::max(peak, column.count);
    }
    return peak;
}

// What a reader needs to read the chart right: where it starts, what a line is worth and what
// a column stands for.
void scale_note(std::string& out, const Scale& scale, std::string_view column) {
    out += "<p class=\"note\">Linear from 0; a line every ";
    out += counted(scale.step, "call", "calls");
    out += "; a column ";
    text(out, column);
    out += ".</p>\n";
}

// --- Tables ----------------------------------------------------------------------------

struct Row {
    std::string label;
    std::uint64_t count = 0;
};

struct TableForm {
    std::string_view caption{};
    std::string_view label_heading{};
    std::string_view count_heading{};
    Wide whole = 0;           // what each share is of
    std::uint64_t peak = 0;   // the panel's largest count, for bars; 0 for a table of none
    bool bars = false;        // a bar beside each count
    bool total = false;       // a last row with the sum
    std::string_view kind{};  // the table's class, or ""
};

// The width of a bar in thousandths, its panel's largest count the widest; one above 0 is
// never drawn as none.
std::uint64_t bar_width(std::uint64_t count, std::uint64_t peak) {
    return count == 0 ? 0 : std::max<std::uint64_t>(scaled(count, peak, 1000), 8);
}

void table(std::string& out, const TableForm& form, const std::vector<Row>& rows) {
    out += form.kind.empty() ? "<table>\n<caption>" : "<table class=\"";
    if (!form.kind.empty()) {
        out += form.kind;
        out += "\">\n<caption>";
    }
    text(out, form.caption);
    out += "</caption>\n<thead><tr><th scope=\"col\">";
    text(out, form.label_heading);
    out += "</th><th scope=\"col\" class=\"n\">";
    text(out, form.count_heading);
    out += "</th><th scope=\"col\" class=\"n\">Share</th>";
    if (form.bars) {
        out += "<th scope=\"col\" class=\"b\"><span class=\"vh\">Bar</span></th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    Wide sum = 0;
    for (const Row& row : rows) {
        sum += row.count;
        out += "<tr><th scope=\"row\">";
        text(out, row.label);
        out += "</th><td class=\"n\">";
        out += with_commas(row.count);
        out += "</td><td class=\"n\">";
        text(out, percent(row.count, form.whole));
        out += "</td>";
        if (form.bars) {
            // The bar repeats the count beside it, so assistive technology skips it.
            out +=
                "<td class=\"b\"><svg viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\" "
                "focusable=\"false\"><rect width=\"";
            out += std::to_string(bar_width(row.count, form.peak));
            out += "\" height=\"10\"/></svg></td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n";
    if (form.total) {
        out += "<tfoot><tr><th scope=\"row\">Total</th><td class=\"n\">";
        out += with_commas(sum);
        out += "</td><td class=\"n\">";
        text(out, percent(sum, form.whole));
        out += "</td>";
        if (form.bars) {
            out += "<td class=\"b\"></td>";
        }
        out += "</tr></tfoot>\n";
    }
    out += "</table>\n";
}

template <typename Table>
Wide sum_of(const Table& table) {
    Wide sum = 0;
    for (const std::uint64_t count : table) {
        sum += count;
    }
    return sum;
}

// Every row of a section by its number, zeros included, behind a click: the charts above it
// show the same counts at a glance.
void full_table(std::string& out, std::string_view summary, const TableForm& form, const std::vector<Row>& rows) {
    out += "<details>\n<summary>";
    text(out, summary);
    out += "</summary>\n";
    table(out, form, rows);
    out += "</details>\n";
}

// Rows of those counted, the largest first (the lower label first among equals).
std::vector<Row> by_count(const std::vector<Row>& rows) {
    std::vector<Row> used;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(used), [](const Row& row) { return row.count != 0; });
    std::stable_sort(used.begin(), used.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
    return used;
}

// The labels of the rows never counted in one line: "0, 13, 15-23"; three or more in a row
// as a range.
std::string never_counted(const std::vector<Row>& rows) {
    std::string list;
    for (std::size_t i = 0; i < rows.size();) {
        if (rows[i].count != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < rows.size() && rows[end + 1].count == 0) {
            ++end;
        }
        list += list.empty() ? "" : ", ";
        if (end - i >= 2) {
            list += rows[i].label + "\u2013" + rows[end].label;
        } else {
            list += rows[i].label;
            if (end != i) {
                list += ", " + rows[end].label;
            }
        }
        i = end + 1;
    }
    return list;
}

void never_note(std::string& out, std::string_view what, const std::vector<Row>& rows) {
    const std::string list = never_counted(rows);
    if (list.empty()) {
        return;
    }
    out += "<p class=\"note\">";
    text(out, what);
    out += ": ";
    text(out, list);
    out += "</p>\n";
}

void bars_note(std::string& out, std::uint64_t peak, std::string_view unit) {
    if (peak == 0) {
        return;
    }
    out += "<p class=\"note\">Bars linear from 0; the longest is ";
    out += with_commas(peak);
    out += ' ';
    text(out, unit);
    out += ".</p>\n";
}

void section_start(std::string& out, std::string_view id, std::string_view heading) {
    out += "<section id=\"";
    out += id;
    out += "\" aria-labelledby=\"";
    out += id;
    out += "-h\">\n<h2 id=\"";
    out += id;
    out += "-h\">";
    text(out, heading);
    out += "</h2>\n";
}

std::string two_digits(std::size_t value) {
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// --- The calls per day -------------------------------------------------------------------

// A long period is drawn by week or month (or year), so that the chart keeps a column
// wide enough to see.
enum class Unit { day, week, month, year };
constexpr std::int64_t most_columns = 62;

struct Trend {
    Unit unit = Unit::day;
    std::int64_t first = 0;            // the day number of the first column's first day
    std::vector<std::uint64_t> calls;  // per column
};

std::int64_t month_number(std::int64_t day) {
    const WindowDate date = date_of(day);
    return std::int64_t{date.year} * 12 + date.month - 1;
}

// Weeks begin on Monday; 1 January 1970 was a Thursday.
std::int64_t week_start(std::int64_t day) {
    return day - (((day + 3) % 7) + 7) % 7;
}

std::int64_t column_of(Unit unit, std::int64_t first, std::int64_t day) {
    switch (unit) {
        case Unit::day:
            return day - first;
        case Unit::week:
            return (week_start(day) - first) / 7;
        case Unit::month:
            return month_number(day) - month_number(first);
        case Unit::year:
            return date_of(day).year - date_of(first).year;
    }
    return 0;
}

Trend trend_of(std::span<const DayTally> days) {
    Trend trend;
    if (days.empty()) {
        return trend;
    }
    std::int64_t first = day_number(days.front().date);
    std::int64_t last = first;
    for (const DayTally& day : days) {
        first = std::min(first, day_number(day.date));
        last = std::max(last, day_number(day.date));
    }
    std::int64_t start = first;
    std::int64_t count = last - first + 1;
    if (count > most_columns) {
        trend.unit = Unit::week;
        start = week_start(first);
        count = (week_start(last) - start) / 7 + 1;
    }
    if (count > most_columns) {
        trend.unit = Unit::month;
        start = first;
        count = month_number(last) - month_number(first) + 1;
    }
    if (count > most_columns) {
        trend.unit = Unit::year;
        count = date_of(last).year - date_of(first).year + 1;
    }
    trend.first = start;
    trend.calls.assign(static_cast<std::size_t>(count), 0);
    for (const DayTally& day : days) {
        // A column holds as many calls as 64 bits count, as the days themselves do.
        std::uint64_t& calls =
            trend.calls[static_cast<std::size_t>(column_of(trend.unit, start, day_number(day.date)))];
        calls = day.tallies.totalCallers > UINT64_MAX - calls ? UINT64_MAX : calls + day.tallies.totalCallers;
    }
    return trend;
}

// Column i's label: in the table in full, under the chart short.
std::string column_label(const Trend& trend, std::size_t i, bool in_full) {
    const auto offset = static_cast<std::int64_t>(i);
    switch (trend.unit) {
        case Unit::day:
        case Unit::week: {
            const WindowDate date = date_of(trend.first + offset * (trend.unit == Unit::week ? 7 : 1));
            if (!in_full) {
                return std::to_string(date.day) + " " + month_name(date.month);
            }
            return (trend.unit == Unit::week ? "Week of " : "") + in_words(date);
        }
        case Unit::month: {
            const std::int64_t month = month_number(trend.first) + offset;
            return month_name(static_cast<int>(month % 12) + 1) + " " + std::to_string(month / 12);
        }
        case Unit::year:
            return std::to_string(date_of(trend.first).year + static_cast<int>(offset));
    }
    return {};
}

void trend_section(std::string& out, const PageReport& report) {
    const Trend trend = trend_of(report.days);
    static constexpr std::array<const char*, 4> headings = {"Calls per day", "Calls per week", "Calls per month",
                                                            "Calls per year"};
    static constexpr std::array<const char*, 4> units = {"Day", "Week", "Month", "Year"};
    const auto unit = static_cast<std::size_t>(trend.unit);
    section_start(out, "days", headings[unit]);
    if (trend.calls.empty()) {
        out += "<p>No dated calls to draw.</p>\n</section>\n";
        return;
    }
    std::vector<Column> columns;
    std::vector<Row> rows;
    const std::size_t n = trend.calls.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Five labels at most under the chart: the first, the last, and evenly between.
        bool labelled = n == 1 || i == 0 || i == n - 1;
        for (std::size_t k = 1; k < 4 && n > 8; ++k) {
            labelled = labelled || i == k * (n - 1) / 4;
        }
        columns.push_back({trend.calls[i], labelled ? column_label(trend, i, false) : ""});
        rows.push_back({column_label(trend, i, true), trend.calls[i]});
    }
    static constexpr std::array<const char*, 4> column_words = {"a day", "a week, from Monday", "a month", "a year"};
    const Scale scale = scale_for(peak_of(columns));
    column_chart(out, columns, scale, false);
    scale_note(out, scale, column_words[unit]);
    table(out,
          {.caption = headings[unit],
           .label_heading = units[unit],
           .count_heading = "Calls",
           .whole = sum_of(trend.calls),
           .total = true,
           .kind = "vh"},
          rows);
    out += "</section>\n";
}

// --- The summary -------------------------------------------------------------------------

// The first place of the largest count, or none where every count is 0.
template <typename Table>
std::optional<std::size_t> busiest(const Table& table) {
    const auto most = std::max_element(table.begin(), table.end());
    if (most == table.end() || *most == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(most - table.begin());
}

void figure(std::string& out, std::string_view name, std::string_view value, std::string_view detail) {
    out += "<div><dt>";
    text(out, name);
    out += "</dt><dd>";
    text(out, value);
    if (!detail.empty()) {
        out += "<span>";
        text(out, detail);
        out += "</span>";
    }
    out += "</dd></div>\n";
}

// MONO callers, as the general page has them: more ANSI lines than callers leave none.
std::uint64_t mono_of(const ExactTallies& t) {
    return t.totalCallers > t.ansicount ? t.totalCallers - t.ansicount : 0;
}

// The calls at a rate the six have no place for: the calls that no rate reading counted.
std::uint64_t other_rates(const ExactTallies& t) {
    const Wide rated = sum_of(t.baudtally);
    return rated < t.totalCallers ? static_cast<std::uint64_t>(t.totalCallers - rated) : 0;
}

void summary_section(std::string& out, const PageReport& report, const Period& period) {
    const ExactTallies& t = report.tallies;
    out += "<section id=\"summary\" aria-labelledby=\"summary-h\">\n<h2 id=\"summary-h\">At a glance</h2>\n<dl>\n";
    std::string per_day;
    if (period.length > 0) {
        per_day = "about " + with_commas(scaled(t.totalCallers, static_cast<Wide>(period.length), 1)) + " a day";
    }
    figure(out, "Calls", with_commas(t.totalCallers), per_day);
    if (const auto hour = busiest(t.timetally)) {
        figure(out, "Busiest hour", two_digits(*hour) + ":00\u2013" + two_digits(*hour) + ":59",
               counted(t.timetally[*hour], "call", "calls") + ", " + percent(t.timetally[*hour], sum_of(t.timetally)));
    }
    if (!report.days.empty()) {
        const DayTally* most = &report.days.front();
        for (const DayTally& day : report.days) {
            most = day.tallies.totalCallers > most->tallies.totalCallers ? &day : most;
        }
        figure(out, "Busiest day", in_words(most->date), counted(most->tallies.totalCallers, "call", "calls"));
    }
    if (const auto node = busiest(t.nodetally)) {
        figure(out, "Busiest node", "Node " + std::to_string(*node),
               counted(t.nodetally[*node], "call", "calls") + ", " + percent(t.nodetally[*node], sum_of(t.nodetally)));
    }
    if (const auto bulletin = busiest(t.bull)) {
        figure(out, "Most read bulletin", "Bulletin " + std::to_string(*bulletin),
               counted(t.bull[*bulletin], "read", "reads"));
    } else {
        figure(out, "Most read bulletin", "None", "no bulletin read");
    }
    if (const auto door = busiest(t.doortally)) {
        figure(out, "Most run door", std::string("Door ") + static_cast<char>('A' + *door),
               counted(t.doortally[*door], "run", "runs"));
    } else {
        figure(out, "Most run door", "None", "no door run");
    }
    std::array<std::uint64_t, rates.size() + 1> by_rate{};
    std::copy(t.baudtally.begin(), t.baudtally.end(), by_rate.begin());
    by_rate.back() = other_rates(t);
    if (const auto rate = busiest(by_rate)) {
        figure(out, "Commonest rate", *rate < rates.size() ? with_commas(rates[*rate]) + " baud" : "Other rates",
               counted(by_rate[*rate], "call", "calls") + ", " + percent(by_rate[*rate], sum_of(by_rate)));
    }
    if (t.totalCallers != 0) {
        const std::uint64_t ansi = std::min(t.ansicount, t.totalCallers);
        figure(out, "ANSI colour", percent(ansi, t.totalCallers),
               with_commas(ansi) + " of " + counted(t.totalCallers, "call", "calls"));
    }
    if (report.window.given()) {
        const DateWindow& w = report.window;
        std::string bounds;
        if (w.since) {
            bounds = "from " + in_words(*w.since);
        }
        if (w.until) {
            bounds += (bounds.empty() ? "up to " : " to ") + in_words(*w.until);
        }
        figure(out, "Window", bounds, "");
        figure(out, "Left out, no date", counted(report.undated, "record", "records"), "");
    }
    if (report.history != nullptr) {
        const HistoryTotals& h = *report.history;
        std::string span;
        if (h.first && h.last) {
            span = "from " + in_words(*h.first) + " to " + in_words(*h.last) + ", ";
        }
        figure(out, "History", counted(h.calls, "call", "calls"), span + counted(h.logs, "log", "logs") + " seen");
    }
    out += "</dl>\n</section>\n";
}

// --- The sections ------------------------------------------------------------------------

void hours_section(std::string& out, const ExactTallies& t) {
    section_start(out, "hours", "Calls per hour");
    std::vector<Column> columns;
    std::vector<Row> rows;
    for (std::size_t h = 0; h < t.timetally.size(); ++h) {
        columns.push_back({t.timetally[h], two_digits(h)});
        rows.push_back({two_digits(h), t.timetally[h]});
    }
    if (peak_of(columns) == 0) {
        out += "<p class=\"note\">No calls to draw.</p>\n";
    } else {
        const Scale scale = scale_for(peak_of(columns));
        column_chart(out, columns, scale, true);
        scale_note(out, scale, "an hour");
    }
    full_table(out, "Every hour as a table",
               {.caption = "Calls in each hour, 00 to 23",
                .label_heading = "Hour",
                .count_heading = "Calls",
                .whole = sum_of(t.timetally),
                .total = true},
               rows);
    out += "</section>\n";
}

void callers_section(std::string& out, const ExactTallies& t) {
    section_start(out, "callers", "Screens and nodes");
    const std::uint64_t mono = mono_of(t);
    std::vector<Row> nodes;
    for (std::size_t node = 0; node < t.nodetally.size(); ++node) {
        nodes.push_back({"Node " + std::to_string(node), t.nodetally[node]});
    }
    std::vector<Row> seen;
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(seen), [](const Row& row) { return row.count != 0; });
    // One scale for the panel: the modes' bars and the nodes' are of calls alike.
    const std::uint64_t peak = std::max({t.ansicount, mono, *std::max_element(t.nodetally.begin(), t.nodetally.end())});
    table(out,
          {.caption = "Calls by screen mode",
           .label_heading = "Mode",
           .count_heading = "Calls",
           .whole = std::max<Wide>(Wide{t.ansicount} + mono, t.totalCallers),
           .peak = peak,
           .bars = true,
           .total = true},
          {{"ANSI", t.ansicount}, {"MONO", mono}});
    if (seen.empty()) {
        out += "<p class=\"note\">No node seen.</p>\n";
    } else {
        table(out,
              {.caption = "Calls per node seen",
               .label_heading = "Node",
               .count_heading = "Calls",
               .whole = sum_of(t.nodetally),
               .peak = peak,
               .bars = true,
               .total = true},
              seen);
    }
    bars_note(out, peak, "calls");
    full_table(out, "Every node as a table",
               {.caption = "Calls per node, 0 to 7",
                .label_heading = "Node",
                .count_heading = "Calls",
                .whole = sum_of(t.nodetally),
                .total = true},
               nodes);
    out += "</section>\n";
}

void rates_section(std::string& out, const ExactTallies& t) {
    section_start(out, "rates", "Connection rates");
    std::vector<Row> rows;
    for (std::size_t r = 0; r < rates.size(); ++r) {
        rows.push_back({with_commas(rates[r]), t.baudtally[r]});
    }
    rows.push_back({"Other rates", other_rates(t)});
    std::uint64_t peak = 0;
    for (const Row& row : rows) {
        peak = std::max(peak, row.count);
    }
    Wide whole = 0;
    for (const Row& row : rows) {
        whole += row.count;
    }
    table(out,
          {.caption = "Calls at each rate, in baud",
           .label_heading = "Rate",
           .count_heading = "Calls",
           .whole = whole,
           .peak = peak,
           .bars = true,
           .total = true},
          rows);
    bars_note(out, peak, "calls");
    out += "</section>\n";
}

// Bulletins and doors: the ones used, most used first, and the others in one line; every
// one by its number behind a click.
struct Usage {
    std::string_view id;
    std::string_view heading;
    std::string_view glance;  // the caption of the ones used
    std::string_view noun;    // "bulletin"
    std::string_view used;    // "read"
    std::string_view unit;    // "reads"
    std::string_view never;   // "Never read"
};

void usage_section(std::string& out, const Usage& usage, const std::vector<Row>& rows, const TableForm& full) {
    section_start(out, usage.id, usage.heading);
    const std::vector<Row> used = by_count(rows);
    const std::uint64_t peak = used.empty() ? 0 : used.front().count;
    if (used.empty()) {
        out += "<p class=\"note\">None ";
        text(out, usage.used);
        out += ".</p>\n";
    } else {
        TableForm glance = full;
        glance.caption = usage.glance;
        glance.peak = peak;
        glance.bars = true;
        table(out, glance, used);
    }
    never_note(out, usage.never, rows);
    bars_note(out, peak, usage.unit);
    full_table(out, "Every " + std::string(usage.noun) + " as a table", full, rows);
    out += "</section>\n";
}

// A bulletin's rows as text: CR LF ends a row, and every other byte is its glyph. The blanks
// at the end of a row show as nothing, so they are left out, as an editor would.
std::string bulletin_text(std::string_view bytes) {
    std::string utf8;
    const auto end_row = [&utf8](std::string_view row) {
        const std::size_t last = row.find_last_not_of(std::string_view(" \0", 2));
        for (const char c : row.substr(0, last == std::string_view::npos ? 0 : last + 1)) {
            utf8 += cp437_to_utf8(static_cast<unsigned char>(c));
        }
    };
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string_view::npos; start = end + 2) {
        end_row(bytes.substr(start, end - start));
        utf8 += '\n';
    }
    end_row(bytes.substr(start));
    return utf8;
}

void written_section(std::string& out, std::span<const WrittenBulletin> bulletins) {
    if (bulletins.empty()) {
        return;
    }
    section_start(out, "written", "The bulletins of this run");
    for (const WrittenBulletin& bulletin : bulletins) {
        out += "<div>\n<h3>";
        text(out, glyphs(bulletin.name));
        out += ", ";
        out += counted(bulletin.bytes.size(), "byte", "bytes");
        // Focusable, so that a keyboard can scroll the 80 columns sideways on a phone.
        out += "</h3>\n<pre tabindex=\"0\">";
        // The parser drops one newline right after the tag; this is the one it drops.
        out += '\n';
        text(out, bulletin_text(bulletin.bytes));
        out += "</pre>\n</div>\n";
    }
    out += "</section>\n";
}

}  // namespace

std::string_view tallies_html_style() {
    return {style_text, sizeof style_text - 1};
}

std::string tallies_html(const PageReport& report) {
    const ExactTallies& t = report.tallies;
    const std::string heading = heading_of(report.header);
    const Period period = period_of(report.days);
    const std::string words = period_words(report, period);
    std::string short_period = words;
    if (period.first) {
        short_period = words.substr(0, words.rfind(", "));
    }

    std::string out;
    out.reserve(48 * 1024);
    out +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<meta name=\"description\" content=\"";
    // Without header words the heading is the page's own name, said once.
    attribute_value(out,
                    std::string(page_name) + ": " + (trimmed(report.header).empty() ? "" : heading + ", ") + words);
    out += "\">\n<meta name=\"generator\" content=\"tambrix ";
    out += program_version;
    out += "\">\n<title>";
    out += escaped_window_title(report.header, short_period);
    out += "</title>\n<style>";
    out += tallies_html_style();
    out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    text(out, heading);
    out += "</h1>\n<p>";
    text(out, words);
    out += "</p>\n</header>\n<main>\n";

    summary_section(out, report, period);
    out += "<div class=\"panels\">\n";
    trend_section(out, report);
    hours_section(out, t);
    callers_section(out, t);
    rates_section(out, t);
    std::vector<Row> bulletin_rows;
    for (std::size_t b = 0; b < t.bull.size(); ++b) {
        bulletin_rows.push_back({std::to_string(b), t.bull[b]});
    }
    usage_section(out, {"bulletins", "Bulletins read", "Most read first", "bulletin", "read", "reads", "Never read"},
                  bulletin_rows,
                  {.caption = "Reads of each bulletin, 0 to 23",
                   .label_heading = "Bulletin",
                   .count_heading = "Reads",
                   .whole = sum_of(t.bull),
                   .total = true});
    std::vector<Row> door_rows;
    for (std::size_t d = 0; d < t.doortally.size(); ++d) {
        door_rows.push_back({std::string(1, static_cast<char>('A' + d)), t.doortally[d]});
    }
    usage_section(out, {"doors", "Doors run", "Most run first", "door", "run", "runs", "Never run"}, door_rows,
                  {.caption = "Runs of each door, A to Z",
                   .label_heading = "Door",
                   .count_heading = "Runs",
                   .whole = sum_of(t.doortally),
                   .total = true});
    out += "</div>\n";
    written_section(out, report.bulletins);

    out += "</main>\n<footer>\n<p>Made by tambrix ";
    out += program_version;
    out += "</p>\n</footer>\n</body>\n</html>\n";
    return out;
}

}  // namespace tambrix
