#include "driver/tallies_html.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "driver/banner.h"
#include "pages/pages.h"
#include "screen/cp437.h"

namespace tambrix {

namespace {

// Explicit newlines rather than a raw literal: the hash in the policy is of these bytes,
// whatever line ends a checkout of the source has. Colours keep 4.5:1 contrast for text in
// both schemes; on paper the light scheme is used, whatever the screen prefers. The bars are
// SVG shapes filled from here, so they print without "background graphics".
constexpr char style_text[] =
    "\n"
    ":root{color-scheme:light dark;--fg:#1c1e21;--bg:#fff;--muted:#545b64;--line:#d3d7dc;--bar:#2f6690;"
    "--panel:#f3f5f7}\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#e4e6ea;--bg:#16181c;--muted:#a9b0b9;--line:#3b4048;"
    "--bar:#79aee0;--panel:#1f2227}}\n"
    "*{box-sizing:border-box}\n"
    "html{background:var(--bg);color:var(--fg)}\n"
    "body{margin:0 auto;max-width:84rem;padding:1rem;font:1rem/1.45 system-ui,-apple-system,\"Segoe UI\","
    "Roboto,\"DejaVu Sans\",sans-serif}\n"
    "h1{font-size:1.8rem;line-height:1.2;margin:.5rem 0;overflow-wrap:anywhere}\n"
    "h2{font-size:1.2rem;margin:0 0 .5rem}\n"
    "header p{margin:.25rem 0;color:var(--muted)}\n"
    ".period{white-space:pre-wrap}\n"
    "main{display:grid;gap:1.25rem;grid-template-columns:repeat(auto-fill,minmax(min(100%,25rem),1fr));"
    "align-items:start;margin:1.25rem 0}\n"
    "section{background:var(--panel);border:1px solid var(--line);border-radius:.4rem;padding:.75rem;"
    "min-width:0}\n"
    "section.wide{grid-column:1/-1}\n"
    "table{border-collapse:collapse;width:100%;margin:0 0 .75rem}\n"
    "caption{text-align:left;font-weight:600;padding:.25rem 0}\n"
    "th,td{padding:.1rem .5rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:middle}\n"
    "thead th{color:var(--muted);font-weight:600;white-space:nowrap}\n"
    "tbody th{font-weight:normal;white-space:nowrap}\n"
    ".n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "td.n{overflow-wrap:anywhere}\n"
    ".b{width:55%;min-width:3rem}\n"
    "svg{display:block;width:100%;height:.8rem}\n"
    "rect{fill:var(--bar)}\n"
    ".vh{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}\n"
    "details{margin:.5rem 0}\n"
    "summary{cursor:pointer;padding:.25rem 0}\n"
    "pre{font-family:ui-monospace,\"DejaVu Sans Mono\",\"Cascadia Mono\",Consolas,Menlo,monospace;"
    "font-size:clamp(.4rem,calc((100vw - 4.5rem)/47),.95rem);line-height:1.15;margin:.5rem 0;overflow-x:auto}\n"
    "footer{color:var(--muted);font-size:.9rem}\n"
    "@media print{:root{color-scheme:light;--fg:#000;--bg:#fff;--muted:#333;--line:#999;--bar:#555;"
    "--panel:#fff}body{max-width:none;padding:0}main{display:block}section{break-inside:avoid;margin:0 0 1rem}"
    "pre{font-size:8pt}}\n";

// The bars of a chart are in thousandths of its largest count, so every width is a whole
// number and the same on every platform.
constexpr std::uint64_t bar_scale = 1000;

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

std::string heading_of(std::string_view header) {
    return trimmed(header).empty() ? "Callers statistics" : glyphs(trimmed(header));
}

// A window's title shows about 70 characters, and checkers hold a page to that, counting
// them as the source spells them, references and all: longer header words are cut there,
// with an ellipsis. The result is escaped already.
constexpr std::size_t longest_title = 70;

std::string escaped_window_title(std::string_view header) {
    std::string title;
    std::size_t characters = 0;
    std::size_t fits = 0;  // how much of `title` leaves room for the ellipsis
    for (const char c : trimmed(header)) {
        std::string piece;
        text(piece, cp437_to_utf8(static_cast<unsigned char>(c)));
        // A glyph is one character, a reference as many as its bytes.
        characters += piece.starts_with('&') ? piece.size() : 1;
        if (characters > longest_title) {
            return title.substr(0, fits) + "\u2026";
        }
        title += piece;
        if (characters < longest_title) {
            fits = title.size();
        }
    }
    if (title.empty()) {
        text(title, heading_of(header));
    }
    return title;
}

std::string with_commas(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

// How wide a bar of `count` is when the chart's largest count is `peak`, rounded to the
// nearest thousandth. Both are shifted down together until the product fits in 64 bits;
// the precision lost there lies far below a thousandth.
std::uint64_t bar_width(std::uint64_t count, std::uint64_t peak) {
    if (peak == 0) {
        return 0;
    }
    while (peak > (UINT64_MAX - bar_scale) / bar_scale) {
        count >>= 1;
        peak >>= 1;
    }
    return (count * bar_scale + peak / 2) / peak;
}

// A row of a chart: what it counts, and the count, which may be negative (MONO).
struct Row {
    std::string label;
    std::string count;
    std::uint64_t bar = 0;  // the value the bar stands for; a negative count has none
};

Row counted(std::string label, std::uint64_t count) {
    return {std::move(label), std::to_string(count), count};
}

void chart(std::string& out, std::string_view caption, std::string_view label_heading, std::string_view count_heading,
           const std::vector<Row>& rows) {
    std::uint64_t peak = 0;
    for (const Row& row : rows) {
        peak = std::max(peak, row.bar);
    }
    out += "<table>\n<caption>";
    text(out, caption);
    out += "</caption>\n<thead><tr><th scope=\"col\">";
    text(out, label_heading);
    out += "</th><th scope=\"col\" class=\"n\">";
    text(out, count_heading);
    out += "</th><th scope=\"col\" class=\"b\"><span class=\"vh\">Bar</span></th></tr></thead>\n<tbody>\n";
    for (const Row& row : rows) {
        out += "<tr><th scope=\"row\">";
        text(out, row.label);
        out += "</th><td class=\"n\">";
        text(out, row.count);
        // The bar repeats the count beside it, so assistive technology skips it.
        out +=
            "</td><td class=\"b\"><svg viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\" "
            "focusable=\"false\"><rect width=\"";
        out += std::to_string(bar_width(row.bar, peak));
        out += "\" height=\"10\"/></svg></td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

template <typename Table>
std::vector<Row> indexed(const Table& table, std::size_t first_label) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < table.size(); ++i) {
        rows.push_back(counted(std::to_string(first_label + i), table[i]));
    }
    return rows;
}

void section_start(std::string& out, std::string_view id, std::string_view heading, bool wide = false) {
    out += wide ? "<section class=\"wide\" aria-labelledby=\"" : "<section aria-labelledby=\"";
    out += id;
    out += "\">\n<h2 id=\"";
    out += id;
    out += "\">";
    text(out, heading);
    out += "</h2>\n";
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

}  // namespace

std::string_view tallies_html_style() {
    return {style_text, sizeof style_text - 1};
}

std::string tallies_html(const ExactTallies& tallies, const DateRange& dates, std::string_view header,
                         std::span<const WrittenBulletin> bulletins) {
    const std::string title = heading_of(header);
    const std::string period = period_text(dates);
    const std::string callers = std::to_string(tallies.totalCallers);

    std::string out;
    out.reserve(48 * 1024);
    out +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<meta name=\"description\" content=\"";
    attribute_value(out, "Callers statistics: " + title + ", from " + period);
    out += "\">\n<meta name=\"generator\" content=\"tambrix ";
    out += program_version;
    out += "\">\n<title>";
    out += escaped_window_title(header);
    out += "</title>\n<style>";
    out += tallies_html_style();
    out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    text(out, title);
    out += "</h1>\n<p>Callers statistics from <span class=\"period\">";
    text(out, period);
    out += "</span></p>\n<p><strong>";
    text(out, callers);
    out += tallies.totalCallers == 1 ? "</strong> caller</p>\n</header>\n<main>\n"
                                     : "</strong> callers</p>\n</header>\n<main>\n";

    section_start(out, "general", "General statistics");
    // As the general page has it: more ANSI lines than callers leave no one in MONO mode.
    const std::uint64_t mono = tallies.totalCallers > tallies.ansicount ? tallies.totalCallers - tallies.ansicount : 0;
    chart(out, "Callers by screen mode", "Mode", "Callers",
          {counted("ANSI", tallies.ansicount), counted("MONO", mono)});
    std::vector<Row> nodes;
    for (std::size_t node = 0; node < tallies.nodetally.size(); ++node) {
        nodes.push_back(counted("Node " + std::to_string(node), tallies.nodetally[node]));
    }
    chart(out, "Calls per node", "Node", "Calls", nodes);
    out += "</section>\n";

    section_start(out, "hours", "Calls per hour of the day");
    chart(out, "Calls in each hour, 0 to 23", "Hour", "Calls", indexed(tallies.timetally, 0));
    out += "</section>\n";

    section_start(out, "rates", "Calls per connection rate");
    std::vector<Row> rate_rows;
    for (std::size_t r = 0; r < rates.size(); ++r) {
        rate_rows.push_back(counted(std::to_string(rates[r]), tallies.baudtally[r]));
    }
    chart(out, "Calls at each rate, in baud", "Rate", "Calls", rate_rows);
    out += "</section>\n";

    section_start(out, "bulletins", "Reads per bulletin");
    chart(out, "Reads of each bulletin, 0 to 23", "Bulletin", "Reads", indexed(tallies.bull, 0));
    out += "</section>\n";

    section_start(out, "doors", "Runs per door");
    std::vector<Row> door_rows;
    for (std::size_t d = 0; d < tallies.doortally.size(); ++d) {
        door_rows.push_back(counted(std::string(1, static_cast<char>('A' + d)), tallies.doortally[d]));
    }
    chart(out, "Runs of each door, A to Z", "Door", "Runs", door_rows);
    out += "</section>\n";

    if (!bulletins.empty()) {
        section_start(out, "written", "The bulletins of this run", true);
        for (const WrittenBulletin& bulletin : bulletins) {
            out += "<details>\n<summary>";
            text(out, glyphs(bulletin.name));
            out += ", ";
            out += with_commas(bulletin.bytes.size());
            out += bulletin.bytes.size() == 1 ? " byte</summary>\n<pre>" : " bytes</summary>\n<pre>";
            // The parser drops one newline right after the tag; this is the one it drops.
            out += '\n';
            text(out, bulletin_text(bulletin.bytes));
            out += "</pre>\n</details>\n";
        }
        out += "</section>\n";
    }

    out += "</main>\n<footer>\n<p>Made by tambrix ";
    out += program_version;
    out += "</p>\n</footer>\n</body>\n</html>\n";
    return out;
}

}  // namespace tambrix
