// --html: the web page of the tallies, read back with an HTML5 parser as a browser reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "driver/tallies_html.h"
#include "harness.h"
#include "html_document.h"
#include "screen/capture.h"
#include "screen/cp437.h"

namespace tambrix::test {
namespace {

using json = nlohmann::ordered_json;

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// Every entry a count of its own, so that a figure in the wrong row shows.
ExactTallies distinct_tallies() {
    ExactTallies t;
    t.totalCallers = 5000;
    t.ansicount = 3000;
    std::uint64_t next = 1;
    for (auto* table : {&t.timetally[0], &t.bull[0]}) {
        for (std::size_t i = 0; i < 24; ++i) {
            table[i] = next++;
        }
    }
    for (std::size_t i = 0; i < t.nodetally.size(); ++i) {
        t.nodetally[i] = 100 + i;
    }
    for (std::size_t i = 0; i < t.baudtally.size(); ++i) {
        t.baudtally[i] = 200 + i;
    }
    for (std::size_t i = 0; i < t.doortally.size(); ++i) {
        t.doortally[i] = 300 + i;
    }
    return t;
}

std::string page(const ExactTallies& tallies, std::string_view header = "My Board ",
                 std::span<const WrittenBulletin> bulletins = {}) {
    return tallies_html(tallies, DateRange{3, 1, 93, 3, 21, 93}, header, bulletins);
}

std::vector<std::string> labels(const std::vector<ChartRow>& rows) {
    std::vector<std::string> found;
    found.reserve(rows.size());
    for (const ChartRow& row : rows) {
        found.push_back(row.label);
    }
    return found;
}

std::vector<std::string> counts(const std::vector<ChartRow>& rows) {
    std::vector<std::string> found;
    found.reserve(rows.size());
    for (const ChartRow& row : rows) {
        found.push_back(row.count);
    }
    return found;
}

template <typename Table>
std::vector<std::string> as_text(const Table& table) {
    std::vector<std::string> found;
    found.reserve(table.size());
    for (const std::uint64_t count : table) {
        found.push_back(std::to_string(count));
    }
    return found;
}

std::string only_text(const GumboNode* root, std::string_view tag) {
    const std::vector<const GumboNode*> found = elements(root, tag);
    return found.size() == 1 ? text_of(found.front())
                             : "(" + std::to_string(found.size()) + " <" + std::string(tag) + ">)";
}

TEST(HtmlPage, EveryTallyIsInItsTableAndRow) {
    const std::string html = page(distinct_tallies());
    const HtmlDocument document(html);
    EXPECT_EQ(document.errors(), 0U);
    const GumboNode* root = document.root();
    const ExactTallies t = distinct_tallies();

    EXPECT_EQ(chart_rows(root, "Callers by screen mode"),
              (std::vector<ChartRow>{{"ANSI", "3000", "1000"}, {"MONO", "2000", "667"}}));
    const auto nodes = chart_rows(root, "Calls per node");
    EXPECT_EQ(labels(nodes), (std::vector<std::string>{"Node 0", "Node 1", "Node 2", "Node 3", "Node 4", "Node 5",
                                                       "Node 6", "Node 7"}));
    EXPECT_EQ(counts(nodes), as_text(t.nodetally));
    const auto hours = chart_rows(root, "Calls in each hour, 0 to 23");
    ASSERT_EQ(hours.size(), 24U);
    EXPECT_EQ(hours.front(), (ChartRow{"0", "1", "42"}));
    EXPECT_EQ(hours.back(), (ChartRow{"23", "24", "1000"}));
    EXPECT_EQ(counts(hours), as_text(t.timetally));
    // All six rates, the two that time.bul has no room for among them.
    const auto rates = chart_rows(root, "Calls at each rate, in baud");
    EXPECT_EQ(labels(rates), (std::vector<std::string>{"300", "1200", "2400", "9600", "19200", "38400"}));
    EXPECT_EQ(counts(rates), as_text(t.baudtally));
    const auto bulletins = chart_rows(root, "Reads of each bulletin, 0 to 23");
    ASSERT_EQ(bulletins.size(), 24U);
    EXPECT_EQ(bulletins[23], (ChartRow{"23", "48", "1000"}));
    EXPECT_EQ(counts(bulletins), as_text(t.bull));
    const auto doors = chart_rows(root, "Runs of each door, A to Z");
    ASSERT_EQ(doors.size(), 26U);
    EXPECT_EQ(doors.front(), (ChartRow{"A", "300", "923"}));
    EXPECT_EQ(doors[6], (ChartRow{"G", "306", "942"}));
    EXPECT_EQ(doors.back(), (ChartRow{"Z", "325", "1000"}));
    EXPECT_EQ(counts(doors), as_text(t.doortally));

    EXPECT_EQ(only_text(root, "title"), "My Board");
    EXPECT_EQ(only_text(root, "h1"), "My Board");
    EXPECT_NE(only_text(root, "header").find("Callers statistics from  3/ 1/93 to  3/21/93"), std::string::npos);
    EXPECT_NE(only_text(root, "header").find("5000 callers"), std::string::npos);
    EXPECT_EQ(only_text(root, "footer"), "\nMade by tambrix 1.02\n");
}

// Each table is a real one: a caption, and header cells that say what each cell is.
TEST(HtmlPage, TablesHaveCaptionsAndHeaderCells) {
    const HtmlDocument document(page(distinct_tallies()));
    const auto tables = elements(document.root(), "table");
    ASSERT_EQ(tables.size(), 6U);
    for (const GumboNode* table : tables) {
        EXPECT_EQ(elements(table, "caption").size(), 1U);
        for (const GumboNode* header : elements(table, "th")) {
            const std::string scope = attributes(header)["scope"];
            EXPECT_TRUE(scope == "col" || scope == "row") << text_of(header);
        }
        for (const GumboNode* svg : elements(table, "svg")) {
            EXPECT_EQ(attributes(svg)["aria-hidden"], "true");
        }
    }
}

// Counts beyond 32 bits are shown whole; the bars still scale to the largest one.
TEST(HtmlPage, CountsAboveThirtyTwoBitsAreExact) {
    ExactTallies t;
    t.totalCallers = most;
    t.ansicount = (std::uint64_t{1} << 32) + 7;
    t.timetally[0] = most;
    t.timetally[1] = most / 2;
    t.timetally[2] = std::uint64_t{1} << 33;
    t.doortally[25] = 4294967296;
    const HtmlDocument document(page(t));
    EXPECT_EQ(document.errors(), 0U);
    const auto hours = chart_rows(document.root(), "Calls in each hour, 0 to 23");
    ASSERT_EQ(hours.size(), 24U);
    EXPECT_EQ(hours[0], (ChartRow{"0", "18446744073709551615", "1000"}));
    EXPECT_EQ(hours[1], (ChartRow{"1", "9223372036854775807", "500"}));
    EXPECT_EQ(hours[2], (ChartRow{"2", "8589934592", "0"}));
    EXPECT_EQ(chart_rows(document.root(), "Runs of each door, A to Z").back(), (ChartRow{"Z", "4294967296", "1000"}));
    EXPECT_EQ(chart_rows(document.root(), "Callers by screen mode")[0].count, "4294967303");
    EXPECT_NE(only_text(document.root(), "header").find("18446744073709551615 callers"), std::string::npos);
}

// More ANSI lines than callers: no one in MONO mode, as on the general page.
TEST(HtmlPage, MonoIsNeverBelowZero) {
    ExactTallies t;
    t.totalCallers = 10;
    t.ansicount = 15;
    const HtmlDocument document(page(t));
    EXPECT_EQ(chart_rows(document.root(), "Callers by screen mode"),
              (std::vector<ChartRow>{{"ANSI", "15", "1000"}, {"MONO", "0", "0"}}));
}

// A log of no callers: every figure 0, no bar, and the title of a page without header words.
TEST(HtmlPage, NoCallersGiveAnEmptyButWholePage) {
    const HtmlDocument document(page(ExactTallies{}, ""));
    EXPECT_EQ(document.errors(), 0U);
    const GumboNode* root = document.root();
    EXPECT_EQ(only_text(root, "title"), "Callers statistics");
    EXPECT_EQ(only_text(root, "h1"), "Callers statistics");
    EXPECT_NE(only_text(root, "header").find("0 callers"), std::string::npos);
    for (const std::string caption :
         {"Callers by screen mode", "Calls per node", "Calls in each hour, 0 to 23", "Calls at each rate, in baud",
          "Reads of each bulletin, 0 to 23", "Runs of each door, A to Z"}) {
        const auto rows = chart_rows(root, caption);
        ASSERT_FALSE(rows.empty()) << caption;
        for (const ChartRow& row : rows) {
            EXPECT_EQ(row.count, "0") << caption << " " << row.label;
            EXPECT_EQ(row.bar, "0") << caption << " " << row.label;
        }
    }
    EXPECT_TRUE(elements(root, "details").empty());
}

// Header words are code page 437 as the screen shows them, and text only, whatever they hold.
TEST(HtmlPage, HeaderWordsAreTextOnly) {
    const std::vector<std::string> hostile = {
        "<script>alert(1)</script> ",
        "\"><img src=x onerror=alert(1)> ",
        "' onmouseover='x' &amp; &lt;b&gt; ",
        "</title><style>*{}</style><!-- ",
        "]]> <![CDATA[ <svg><rect style=\"x\"/></svg> ",
        std::string("\x01\x07\x0D\x1B[2J\x7F\xFF\xDB\x80 "),
        std::string(79, '<'),
        std::string(79, '&'),
    };
    // 70 characters of source fit; one more is cut to 69 and the ellipsis.
    EXPECT_EQ(only_text(HtmlDocument(page(distinct_tallies(), std::string(70, 'x'))).root(), "title"),
              std::string(70, 'x'));
    EXPECT_EQ(only_text(HtmlDocument(page(distinct_tallies(), std::string(71, 'x'))).root(), "title"),
              std::string(69, 'x') + "\u2026");
    // "&amp;" counts five: thirteen of them fill 65, and the fourteenth does not fit.
    EXPECT_EQ(only_text(HtmlDocument(page(distinct_tallies(), std::string(79, '&'))).root(), "title"),
              std::string(13, '&') + "\u2026");
    const HtmlDocument plain(page(distinct_tallies(), "Board "));
    const std::vector<std::string> plain_shape = shape(plain.root());
    for (const std::string& header : hostile) {
        ASSERT_LE(header.size(), 79U);
        const std::string html = page(distinct_tallies(), header);
        const HtmlDocument document(html);
        EXPECT_EQ(document.errors(), 0U) << header;
        EXPECT_EQ(shape(document.root()), plain_shape) << header;
        std::string shown;
        const std::string trimmed = header.substr(0, header.find_last_not_of(' ') + 1);
        for (const char c : trimmed) {
            shown += cp437_to_utf8(static_cast<unsigned char>(c));
        }
        EXPECT_EQ(only_text(document.root(), "h1"), shown) << header;
        // The window's title holds 70 characters of source at most, references counted as
        // they are spelled; the heading has them all.
        const std::string title = only_text(document.root(), "title");
        if (title.ends_with("\u2026")) {
            EXPECT_TRUE(shown.starts_with(title.substr(0, title.size() - 3))) << header;
        } else {
            EXPECT_EQ(title, shown) << header;
        }
        // No control character reaches the page: the screen's glyphs stand for them.
        EXPECT_EQ(std::count_if(html.begin(), html.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
                  0)
            << header;
    }
}

// One file that fetches nothing and needs nothing but its one style element.
TEST(HtmlPage, FetchesNothingAndStylesOnlyFromItsStyleElement) {
    const std::string bytes(1600, '\xDB');
    const WrittenBulletin bulletins[] = {{"time.bul", bytes}};
    const HtmlDocument document(page(distinct_tallies(), "Board ", bulletins));
    const GumboNode* root = document.root();
    const auto styles = elements(root, "style");
    ASSERT_EQ(styles.size(), 1U);
    EXPECT_EQ(text_of(styles.front()), tallies_html_style());
    std::set<std::string> tags;
    each_element(root, [&](const GumboNode* element) {
        tags.insert(tag_of(element));
        for (const auto& [name, value] : attributes(element)) {
            EXPECT_NE(name, "style") << tag_of(element);
            EXPECT_NE(name, "src") << tag_of(element);
            EXPECT_NE(name, "href") << tag_of(element);
            EXPECT_FALSE(name.starts_with("on")) << tag_of(element) << " " << name;
        }
    });
    for (const char* tag : {"script", "link", "img", "iframe", "object", "a", "base", "form"}) {
        EXPECT_EQ(tags.count(tag), 0U) << tag;
    }
    EXPECT_EQ(tallies_html_style().find("url("), std::string_view::npos);
    EXPECT_EQ(tallies_html_style().find("@import"), std::string_view::npos);
    EXPECT_NE(tallies_html_style().find("prefers-color-scheme:dark"), std::string_view::npos);
    EXPECT_NE(tallies_html_style().find("@media print"), std::string_view::npos);
}

// The bulletins as text: each glyph converted, CR LF a line end, blanks at the ends left out.
TEST(HtmlPage, BulletinsShowAsUtf8TextInCollapsedSections) {
    const std::string general =
        std::string("\xC9\xCD<&>\xBB   ") + "\r\n" + std::string(78, ' ') + "\r\n" + "\xDB\xDC\r\n";
    const std::string time = "a\rb\r\n";
    const WrittenBulletin bulletins[] = {{"time.bul", time}, {"general.bul", general}};
    const HtmlDocument document(page(distinct_tallies(), "Board ", bulletins));
    const auto details = elements(document.root(), "details");
    ASSERT_EQ(details.size(), 2U);
    EXPECT_EQ(attributes(details[0]).count("open"), 0U);
    EXPECT_EQ(only_text(details[0], "summary"), "time.bul, 5 bytes");
    EXPECT_EQ(only_text(details[0], "pre"), "a\u266Ab\n");
    EXPECT_EQ(only_text(details[1], "summary"), "general.bul, 95 bytes");
    EXPECT_EQ(only_text(details[1], "pre"), "\u2554\u2550<&>\u2557\n\n\u2588\u2584\n");
}

// Whatever the log and the header words, the page stays far below 100 KB: the worst case is
// every count at its widest, and bulletins and header words of characters that are escaped.
TEST(HtmlPage, StaysUnderOneHundredKilobytes) {
    ExactTallies widest;
    widest.totalCallers = most;
    widest.ansicount = 0;
    for (auto* table : {&widest.timetally[0], &widest.bull[0]}) {
        std::fill(table, table + 24, most);
    }
    widest.nodetally.fill(most);
    widest.baudtally.fill(most);
    widest.doortally.fill(most);
    const std::string ampersands(1600, '&');
    const std::string blocks(1600, '\xDB');
    const WrittenBulletin bulletins[] = {
        {"time.bul", ampersands}, {"general.bul", ampersands}, {"bullet.bul", ampersands}, {"door.bul", blocks}};
    const std::string html = page(widest, std::string(79, '&'), bulletins);
    EXPECT_LT(html.size(), 100U * 1000U);
    EXPECT_EQ(HtmlDocument(html).errors(), 0U);
}

// The page and the JSON of one run over a log with every figure hold the same figures.
TEST(HtmlRun, ThePageShowsEveryFigureOfTheJson) {
    TempDir dir;
    dir.write("callers.log", every_figure_log());
    const RunOutcome outcome = run_in(dir, {"--json", "t.json", "--html", "stats.html", "/P", "Caf\xC3\xA9", "<b>"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const json tallies = json::parse(dir.read("t.json"));
    const HtmlDocument document(dir.read("stats.html"));
    const GumboNode* root = document.root();
    EXPECT_EQ(document.errors(), 0U);
    EXPECT_EQ(only_text(root, "h1"), "Caf\xC3\xA9 <b>");

    const auto check = [&](std::string_view caption, const std::vector<std::string>& expected_labels,
                           const std::vector<json>& expected) {
        const auto rows = chart_rows(root, caption);
        EXPECT_EQ(labels(rows), expected_labels) << caption;
        ASSERT_EQ(rows.size(), expected.size()) << caption;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].count, expected[i].dump()) << caption << " " << rows[i].label;
        }
    };
    std::vector<std::string> node_labels;
    std::vector<std::string> hour_labels;
    node_labels.reserve(8);
    hour_labels.reserve(24);
    std::vector<std::string> rate_labels;
    std::vector<std::string> door_labels;
    std::vector<json> rates;
    std::vector<json> doors;
    for (int i = 0; i < 8; ++i) {
        node_labels.push_back("Node " + std::to_string(i));
    }
    for (int i = 0; i < 24; ++i) {
        hour_labels.push_back(std::to_string(i));
    }
    for (const auto& [rate, count] : tallies["rates"].items()) {
        rate_labels.push_back(rate);
        rates.push_back(count);
    }
    for (const auto& [door, count] : tallies["doors"].items()) {
        door_labels.push_back(door);
        doors.push_back(count);
    }
    check("Callers by screen mode", {"ANSI", "MONO"}, {tallies["ansi"], tallies["mono"]});
    check("Calls per node", node_labels, tallies["nodes"].get<std::vector<json>>());
    check("Calls in each hour, 0 to 23", hour_labels, tallies["hours"].get<std::vector<json>>());
    check("Calls at each rate, in baud", rate_labels, rates);
    check("Reads of each bulletin, 0 to 23", hour_labels, tallies["bulletins"].get<std::vector<json>>());
    check("Runs of each door, A to Z", door_labels, doors);
    EXPECT_EQ(tallies["callers"], 3);
    EXPECT_NE(only_text(root, "header").find("3 callers"), std::string::npos);
    EXPECT_NE(only_text(root, "header").find("from  3/ 1/93 to  4/11/93"), std::string::npos);
    // No report switch: no bulletin was written, so none is shown.
    EXPECT_TRUE(elements(root, "details").empty());
}

// The bulletins the run wrote, in the order written, byte for byte as in their files.
TEST(HtmlRun, ShowsTheBulletinsOfTheRunAsWritten) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"-q", "--html=stats.html", "/D", "/G", "/P", "Board"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const HtmlDocument document(dir.read("stats.html"));
    const auto details = elements(document.root(), "details");
    ASSERT_EQ(details.size(), 2U);
    const char* names[] = {"general.bul", "door.bul"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string bytes = dir.read(names[i]);
        EXPECT_EQ(only_text(details[i], "summary"),
                  std::string(names[i]) + ", " + (bytes.size() == 1440 ? "1,440" : "1,600") + " bytes");
        std::string expected;
        std::string row;
        for (std::size_t at = 0; at < bytes.size(); at += capture_columns + 2) {
            row = bytes.substr(at, capture_columns);
            row.erase(row.find_last_not_of(' ') + 1);
            for (const char c : row) {
                expected += cp437_to_utf8(static_cast<unsigned char>(c));
            }
            expected += '\n';
        }
        EXPECT_EQ(only_text(details[i], "pre"), expected) << names[i];
    }
}

// The period as the pages print it, the start date's corrections included (month 13 and
// day 40 become 1, year 42 becomes 80), and the end date as read.
TEST(HtmlRun, PeriodIsTheOneThePagesPrint) {
    TempDir dir;
    dir.write("callers.log", dos_lines({"CALLER # 1", connection_line(5, 1, 2400, "13-40-42"), "CALLER # 2",
                                        connection_line(5, 1, 2400, "11-09-93")}));
    const RunOutcome outcome = run_in(dir, {"--html", "p.html", "/G"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const HtmlDocument document(dir.read("p.html"));
    EXPECT_NE(only_text(document.root(), "header").find("from  1/ 1/80 to 11/ 9/93"), std::string::npos);
    EXPECT_NE(dir.read("general.bul").find("from  1/ 1/80 to 11/ 9/93"), std::string::npos);
}

TEST(HtmlRun, StandardOutputIsThePageAlone) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"--html", "-", "/T"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(outcome.shown.empty());
    EXPECT_TRUE(outcome.out.starts_with("<!DOCTYPE html>\n"));
    EXPECT_TRUE(outcome.out.ends_with("</html>\n"));
    EXPECT_EQ(HtmlDocument(outcome.out).errors(), 0U);
    EXPECT_TRUE(dir.exists("time.bul"));

    const RunOutcome both = run_in(dir, {"--json", "-", "--html", "-", "/T"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.out.empty());
    EXPECT_EQ(both.errors,
              "tambrix: '--json -' and '--html -' cannot both have standard output; try 'tambrix --help'\n");
}

// The same log and arguments give the same bytes; the JSON goes first, then the page, each
// replaced whole; a page that cannot be written fails the run after the JSON is written.
TEST(HtmlRun, SameBytesEveryRunAndWrittenAfterTheJson) {
    TempDir dir;
    dir.write("callers.log", small_log());
    ASSERT_EQ(run_in(dir, {"--json", "t.json", "--html", "a.html", "/G", "/T", "/B", "/D"}).status, 0);
    ASSERT_EQ(run_in(dir, {"--json", "t.json", "--html", "b.html", "/G", "/T", "/B", "/D"}).status, 0);
    EXPECT_EQ(dir.read("a.html"), dir.read("b.html"));
    EXPECT_EQ(dir.read("a.html").find(dir.path()), std::string::npos);

    dir.write("t.json", "old");
    const RunOutcome outcome = run_in(dir, {"--json", "t.json", "--html", "no/such/folder/p.html", "/G"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("no/such/folder/p.html"), std::string::npos) << outcome.errors;
    EXPECT_NE(dir.read("t.json"), "old");
}

}  // namespace
}  // namespace tambrix::test
