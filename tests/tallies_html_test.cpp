// --html: the web page of the tallies, read back with an HTML5 parser as a browser reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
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

// The largest 64-bit count, 18446744073709551615, twenty digits long. It serves for the extremes
// of both value and width.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// Every entry a count of its own, so that a figure in the wrong row shows.
ExactTallies distinct_tallies() {
    // The totals give the one derived figure on the page a value of its own as well: MONO is
    // callers less ANSI, 5000 - 3000 = 2000.
    ExactTallies t;
    t.totalCallers = 5000;
    t.ansicount = 3000;
    std::uint64_t next = 1;
    // One running number goes through both tables, so timetally holds 1 to 24 and bull 25 to 48.
    // Pointers to the first elements let one loop fill the two of them.
    for (auto* table : {&t.timetally[0], &t.bull[0]}) {
        for (std::size_t i = 0; i < 24; ++i) {
            table[i] = next++;
        }
    }
    // These three tables start at 100, 200 and 300, clear of each other and of the 1 to 48 above.
    // The tests below work out bars from these numbers, so a changed base changes their expected
    // values too.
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

// Days from `first` on, one a day, each with its count of calls.
std::vector<DayTally> days_from(WindowDate first, const std::vector<std::uint64_t>& calls) {
    std::vector<DayTally> days;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        WindowDate date = first;
        date.day += static_cast<int>(i);
        days.push_back({date, {}});
        days.back().tallies.totalCallers = calls[i];
    }
    return days;
}

const std::vector<DayTally> three_weeks = days_from({1993, 3, 1}, std::vector<std::uint64_t>(21, 10));

std::string page(const ExactTallies& tallies, std::string_view header = "My Board ",
                 std::span<const WrittenBulletin> bulletins = {}, std::span<const DayTally> days = three_weeks,
                 DateWindow window = {}, std::uint64_t undated = 0) {
    return tallies_html({.tallies = tallies,
                         .days = days,
                         .window = window,
                         .undated = undated,
                         .header = header,
                         .bulletins = bulletins});
}

// One column taken out of the rows, so that a failed comparison prints the whole column rather
// than a single cell.
std::vector<std::string> labels(const std::vector<ChartRow>& rows) {
    std::vector<std::string> found;
    found.reserve(rows.size());
    for (const ChartRow& row : rows) {
        found.push_back(row.label);
    }
    return found;
}

// The counts as the JSON has them: without the page's thousands separators.
std::vector<std::string> counts(const std::vector<ChartRow>& rows) {
    std::vector<std::string> found;
    found.reserve(rows.size());
    for (const ChartRow& row : rows) {
        std::string digits = row.count;
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        found.push_back(digits);
    }
    return found;
}

// The page is read back as text, so the expected counts become decimal text as well. A template,
// because the tables passed in have different lengths.
template <typename Table>
std::vector<std::string> as_text(const Table& table) {
    std::vector<std::string> found;
    found.reserve(table.size());
    for (const std::uint64_t count : table) {
        found.push_back(std::to_string(count));
    }
    return found;
}

// Text of the element if there is exactly one of it. Otherwise the result tells how many were
// found, such as "(0 <footer>)" or "(2 <h1>)", so a missing or doubled element fails the
// comparison and the message says why.
std::string only_text(const GumboNode* root, std::string_view tag) {
    const std::vector<const GumboNode*> found = elements(root, tag);
    return found.size() == 1 ? text_of(found.front())
                             : "(" + std::to_string(found.size()) + " <" + std::string(tag) + ">)";
}

// The line under the heading: the period.
std::string header_text(const GumboNode* root) {
    const auto headers = elements(root, "header");
    return headers.size() == 1 ? only_text(headers.front(), "p") : "(no header)";
}

// The summary's figures, name to value and detail.
std::vector<std::pair<std::string, std::string>> figures(const GumboNode* root) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const GumboNode* group : elements(elements(root, "dl").at(0), "div")) {
        found.emplace_back(only_text(group, "dt"), only_text(group, "dd"));
    }
    return found;
}

std::string meta_description(const GumboNode* root) {
    for (const GumboNode* meta : elements(root, "meta")) {
        auto attribute = attributes(meta);
        if (attribute["name"] == "description") {
            return attribute["content"];
        }
    }
    return "(no description)";
}

std::vector<std::string> hour_labels() {
    std::vector<std::string> hours;
    hours.reserve(24);
    for (int h = 0; h < 24; ++h) {
        hours.push_back((h < 10 ? "0" : "") + std::to_string(h));
    }
    return hours;
}

TEST(HtmlPage, EveryTallyIsInItsTableAndRowWithItsShareAndTotal) {
    const std::string html = page(distinct_tallies());
    const HtmlDocument document(html);
    EXPECT_EQ(document.errors(), 0U);
    const GumboNode* root = document.root();
    const ExactTallies t = distinct_tallies();

    // One scale in the panel: the largest of the modes' and the nodes' counts is 3000.
    EXPECT_EQ(chart_rows(root, "Calls by screen mode"),
              (std::vector<ChartRow>{{"ANSI", "3,000", "60%", "1000"}, {"MONO", "2,000", "40%", "667"}}));
    EXPECT_EQ(chart_rows(root, "Calls per node seen").front(), (ChartRow{"Node 0", "100", "12%", "33"}));
    const auto nodes = chart_rows(root, "Calls per node, 0 to 7");
    EXPECT_EQ(labels(nodes), (std::vector<std::string>{"Node 0", "Node 1", "Node 2", "Node 3", "Node 4", "Node 5",
                                                       "Node 6", "Node 7"}));
    EXPECT_EQ(counts(nodes), as_text(t.nodetally));
    EXPECT_EQ(total_row(root, "Calls per node, 0 to 7"), (ChartRow{"Total", "828", "100%", "-"}));
    const auto hours = chart_rows(root, "Calls in each hour, 00 to 23");
    EXPECT_EQ(labels(hours), hour_labels());
    EXPECT_EQ(counts(hours), as_text(t.timetally));
    EXPECT_EQ(hours.back(), (ChartRow{"23", "24", "8%"}));  // 24 of 300
    // The six rates, and the calls at a rate none of them is: 5000 less 1215.
    const auto rates = chart_rows(root, "Calls at each rate, in baud");
    EXPECT_EQ(labels(rates),
              (std::vector<std::string>{"300", "1,200", "2,400", "9,600", "19,200", "38,400", "Other rates"}));
    EXPECT_EQ(counts(rates), (std::vector<std::string>{"200", "201", "202", "203", "204", "205", "3785"}));
    EXPECT_EQ(rates.back(), (ChartRow{"Other rates", "3,785", "76%", "1000"}));
    EXPECT_EQ(total_row(root, "Calls at each rate, in baud").count, "5,000");
    const auto bulletins = chart_rows(root, "Reads of each bulletin, 0 to 23");
    ASSERT_EQ(bulletins.size(), 24U);
    EXPECT_EQ(counts(bulletins), as_text(t.bull));
    EXPECT_EQ(total_row(root, "Reads of each bulletin, 0 to 23").count, "876");
    const auto doors = chart_rows(root, "Runs of each door, A to Z");
    ASSERT_EQ(doors.size(), 26U);
    EXPECT_EQ(doors[6], (ChartRow{"G", "306", "4%"}));
    EXPECT_EQ(counts(doors), as_text(t.doortally));
    // At a glance, the most used first.
    EXPECT_EQ(chart_rows(root, "Most run first").front(), (ChartRow{"Z", "325", "4%", "1000"}));
    EXPECT_EQ(chart_rows(root, "Most read first").back(), (ChartRow{"0", "25", "3%", "521"}));

    EXPECT_EQ(only_text(root, "title"), "Caller statistics: My Board, 1 Mar 1993 \u2013 21 Mar 1993");
    EXPECT_EQ(meta_description(root), "Caller statistics: My Board, 1 Mar 1993 \u2013 21 Mar 1993, 21 days");
    EXPECT_EQ(only_text(root, "h1"), "My Board");
    EXPECT_EQ(header_text(root), "1 Mar 1993 \u2013 21 Mar 1993, 21 days");
    EXPECT_EQ(only_text(root, "footer"), "\nMade by tambrix 1.02\n");
}

// Shares and bars in whole numbers: nothing above 0 shows as 0, nothing below all as all.
TEST(HtmlPage, SharesAndBarsNeverHideACount) {
    ExactTallies t;
    t.totalCallers = 10000;
    t.timetally[0] = 1;
    t.timetally[1] = 9998;
    t.timetally[2] = 1;
    t.doortally[0] = 5000;
    t.doortally[1] = 1;
    const HtmlDocument document(page(t));
    const auto hours = chart_rows(document.root(), "Calls in each hour, 00 to 23");
    EXPECT_EQ(hours[0].share, "<1%");
    EXPECT_EQ(hours[1].share, ">99%");
    EXPECT_EQ(hours[3].share, "0%");
    // A column of 1 beside 9998 stands above the axis.
    const auto rects = elements(elements(document.root(), "svg").at(1), "rect");
    ASSERT_EQ(rects.size(), 3U);
    EXPECT_GE(std::stoi(attributes(rects[0])["height"]), 16);
    EXPECT_EQ(chart_rows(document.root(), "Most run first"),
              (std::vector<ChartRow>{{"A", "5,000", ">99%", "1000"}, {"B", "1", "<1%", "8"}}));
}

// Each table is a real one: a caption, and header cells that say what each cell is; a chart
// repeats its table, so assistive technology skips it.
TEST(HtmlPage, TablesHaveCaptionsAndHeaderCells) {
    const HtmlDocument document(page(distinct_tallies()));
    const auto tables = elements(document.root(), "table");
    ASSERT_EQ(tables.size(), 10U);
    for (const GumboNode* table : tables) {
        EXPECT_EQ(elements(table, "caption").size(), 1U);
        for (const GumboNode* header : elements(table, "th")) {
            const std::string scope = attributes(header)["scope"];
            EXPECT_TRUE(scope == "col" || scope == "row") << text_of(header);
        }
    }
    for (const GumboNode* svg : elements(document.root(), "svg")) {
        EXPECT_EQ(attributes(svg)["aria-hidden"], "true");
    }
}

// The hours as 24 columns over an axis, labelled 00 to 23, on a scale from 0 that is stated.
TEST(HtmlPage, HoursAreAChartOfTwentyFourColumns) {
    const HtmlDocument document(page(distinct_tallies()));
    const GumboNode* hours = nullptr;
    for (const GumboNode* section : elements(document.root(), "section")) {
        hours = attributes(section)["id"] == "hours" ? section : hours;
    }
    ASSERT_NE(hours, nullptr);
    const GumboNode* chart = elements(hours, "svg").at(0);
    EXPECT_EQ(elements(chart, "rect").size(), 24U);
    std::vector<std::string> texts;
    for (const GumboNode* label : elements(chart, "text")) {
        texts.push_back(text_of(label));
    }
    // The scale's lines from 0 to 25 by 5, then the hours.
    std::vector<std::string> expected = {"0", "5", "10", "15", "20", "25"};
    for (const std::string& hour : hour_labels()) {
        expected.push_back(hour);
    }
    EXPECT_EQ(texts, expected);
    EXPECT_NE(text_of(hours).find("Linear from 0; a line every 5 calls; a column an hour."), std::string::npos);
}

// Counts beyond 32 bits are shown whole, and totals beyond 64.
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
    const auto hours = chart_rows(document.root(), "Calls in each hour, 00 to 23");
    ASSERT_EQ(hours.size(), 24U);
    EXPECT_EQ(hours[0].count, "18,446,744,073,709,551,615");
    EXPECT_EQ(hours[1].count, "9,223,372,036,854,775,807");
    EXPECT_EQ(hours[2].share, "<1%");
    // 2^64 - 1 + 2^63 - 1 + 2^33.
    EXPECT_EQ(total_row(document.root(), "Calls in each hour, 00 to 23").count, "27,670,116,119,154,262,014");
    EXPECT_EQ(chart_rows(document.root(), "Runs of each door, A to Z").back().count, "4,294,967,296");
    EXPECT_EQ(chart_rows(document.root(), "Calls by screen mode")[0].count, "4,294,967,303");
}

// More ANSI lines than callers: no one in MONO mode, as on the general page.
TEST(HtmlPage, MonoIsNeverBelowZero) {
    ExactTallies t;
    t.totalCallers = 10;
    t.ansicount = 15;
    const HtmlDocument document(page(t));
    EXPECT_EQ(chart_rows(document.root(), "Calls by screen mode"),
              (std::vector<ChartRow>{{"ANSI", "15", "100%", "1000"}, {"MONO", "0", "0%", "0"}}));
}

// The period is that of the days shown, in words; where there are none the page says why,
// and never invents one.
TEST(HtmlPage, PeriodsAreTrueInWordsOrSayThereAreNoCalls) {
    const std::vector<DayTally> long_span = {{{1998, 8, 15}, {}}, {{2076, 7, 13}, {}}};
    const std::vector<DayTally> one_day = {{{2000, 2, 29}, {}}};
    const std::vector<DayTally> none;
    const WindowDate nov1{2026, 11, 1};
    const WindowDate nov30{2026, 11, 30};
    const struct {
        std::span<const DayTally> days;
        DateWindow window;
        std::uint64_t calls;
        const char* period;
    } cases[] = {
        {long_span, {}, 2, "15 Aug 1998 \u2013 13 Jul 2076, 28,458 days"},
        {one_day, {}, 1, "29 Feb 2000, 1 day"},
        {none, {}, 0, "No calls in this log"},
        {none, {}, 3, "No call in this log has a date that can be read"},
        {none, {nov1, nov30}, 0, "No calls between 1 Nov 2026 and 30 Nov 2026"},
        {none, {nov1, nov1}, 0, "No calls on 1 Nov 2026"},
        {none, {nov1, std::nullopt}, 0, "No calls since 1 Nov 2026"},
        {none, {std::nullopt, nov30}, 0, "No calls up to 30 Nov 2026"},
    };
    for (const auto& c : cases) {
        ExactTallies t;
        t.totalCallers = c.calls;
        const HtmlDocument document(page(t, "Board", {}, c.days, c.window));
        EXPECT_EQ(document.errors(), 0U);
        EXPECT_EQ(header_text(document.root()), c.period);
        EXPECT_NE(only_text(document.root(), "title").find(std::string(c.period).substr(0, 11)), std::string::npos)
            << c.period;
    }
}

// A window's bounds and the records it left out for their date are in the summary.
TEST(HtmlPage, AWindowIsInTheSummary) {
    ExactTallies t;
    t.totalCallers = 3;
    const DateWindow window{WindowDate{1999, 12, 31}, std::nullopt};
    const HtmlDocument document(page(t, "Board", {}, days_from({2000, 1, 1}, {3}), window, 2));
    const auto found = figures(document.root());
    EXPECT_NE(std::find(found.begin(), found.end(), std::pair<std::string, std::string>{"Window", "from 31 Dec 1999"}),
              found.end());
    EXPECT_NE(
        std::find(found.begin(), found.end(), std::pair<std::string, std::string>{"Left out, no date", "2 records"}),
        found.end());
}

// The trend: a column for every day of the period, days without calls too; by week, month
// or year once there would be more than 62, as its heading says.
TEST(HtmlPage, TheTrendHasAColumnPerDayWeekMonthOrYear) {
    const struct {
        const char* name;
        std::vector<DayTally> days;
        const char* heading;
        std::vector<ChartRow> first_rows;
        std::size_t columns;
    } cases[] = {
        {"AcrossTheCentury",
         {{{1999, 12, 30}, {.totalCallers = 2}}, {{2000, 1, 1}, {.totalCallers = 1}}},
         "Calls per day",
         {{"30 Dec 1999", "2", "67%"}, {"31 Dec 1999", "0", "0%"}, {"1 Jan 2000", "1", "33%"}},
         3},
        // 1 March 1993 was a Monday; 100 days make 15 weeks.
        {"ByWeek",
         {{{1993, 3, 1}, {.totalCallers = 4}},
          {{1993, 3, 7}, {.totalCallers = 1}},
          {{1993, 6, 8}, {.totalCallers = 5}}},
         "Calls per week",
         {{"Week of 1 Mar 1993", "5", "50%"}, {"Week of 8 Mar 1993", "0", "0%"}},
         15},
        {"ByMonth",
         {{{1993, 3, 31}, {.totalCallers = 1}},
          {{1994, 2, 1}, {.totalCallers = 1}},
          {{1996, 12, 1}, {.totalCallers = 2}}},
         "Calls per month",
         {{"Mar 1993", "1", "25%"}, {"Apr 1993", "0", "0%"}},
         46},
        {"ByYear",
         {{{1980, 1, 1}, {.totalCallers = 1}}, {{2079, 12, 31}, {.totalCallers = 1}}},
         "Calls per year",
         {{"1980", "1", "50%"}, {"1981", "0", "0%"}},
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlDocument document(page(ExactTallies{}, "Board", {}, c.days));
        const auto rows = chart_rows(document.root(), c.heading);
        ASSERT_EQ(rows.size(), c.columns);
        EXPECT_EQ(std::vector<ChartRow>(rows.begin(), rows.begin() + static_cast<long>(c.first_rows.size())),
                  c.first_rows);
        const auto charts = elements(document.root(), "svg");
        // A column for each with calls.
        std::size_t with_calls = 0;
        for (const ChartRow& row : rows) {
            with_calls += row.count != "0" ? 1 : 0;
        }
        EXPECT_EQ(elements(charts.at(0), "rect").size(), with_calls);
    }
}

// Under the trend, the first and the last column are always named, and no two names run into
// each other: a name of n letters at the chart's 110 units takes at most 70 n ("May 1996" is
// about 540 in the widest of the page's fonts). Twelve days from 10 March once printed
// "10 Mar" and "12 Mar" on top of each other, and months as many as 17 to 27 did so too.
TEST(HtmlPage, TheTrendsLabelsKeepApart) {
    const struct {
        WindowDate first;
        int step;  // days from one dated day to the next
        int count;
        const char* heading;
    } cases[] = {
        {{1993, 3, 10}, 1, 12, "Calls per day"},   {{1993, 3, 10}, 1, 9, "Calls per day"},
        {{1993, 3, 28}, 1, 31, "Calls per day"},   {{1995, 1, 1}, 1, 100, "Calls per week"},
        {{1995, 1, 1}, 30, 17, "Calls per month"}, {{1995, 1, 1}, 30, 27, "Calls per month"},
        {{1985, 1, 1}, 365, 9, "Calls per year"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + c.heading);
        std::vector<DayTally> dated;
        std::chrono::sys_days at{std::chrono::year{c.first.year} / c.first.month / c.first.day};
        for (int i = 0; i < c.count; ++i, at += std::chrono::days{c.step}) {
            const std::chrono::year_month_day date{at};
            dated.push_back({{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                              static_cast<int>(static_cast<unsigned>(date.day()))},
                             {}});
            dated.back().tallies.totalCallers = 1;
        }
        const HtmlDocument document(page(ExactTallies{}, "Board", {}, dated));
        const auto rows = chart_rows(document.root(), c.heading);
        ASSERT_FALSE(rows.empty());
        struct Label {
            std::string text;
            long from;
            long to;
        };
        std::vector<Label> found;
        for (const GumboNode* label : elements(elements(document.root(), "svg").at(0), "text")) {
            auto attribute = attributes(label);
            const std::string& anchor = attribute["class"];
            if (anchor == "y") {
                continue;  // the scale's counts, left of the plot
            }
            const std::string text = text_of(label);
            const long width = 70 * static_cast<long>(text.size());
            const long x = std::stol(attribute["x"]);
            const long from = anchor == "s" ? x : anchor == "e" ? x - width : x - width / 2;
            found.push_back({text, from, from + width});
        }
        ASSERT_GE(found.size(), 2U);
        // The short names of the table's first and last rows ("10 Mar" of "10 Mar 1993").
        EXPECT_NE(rows.front().label.find(found.front().text), std::string::npos) << found.front().text;
        EXPECT_NE(rows.back().label.find(found.back().text), std::string::npos) << found.back().text;
        for (std::size_t i = 1; i < found.size(); ++i) {
            EXPECT_LE(found[i - 1].to, found[i].from) << found[i - 1].text << " runs into " << found[i].text;
        }
    }
}

// A log of no callers: every figure 0, no bar, and the page's own name for a title.
TEST(HtmlPage, NoCallersGiveAnEmptyButWholePage) {
    const HtmlDocument document(page(ExactTallies{}, "", {}, {}));
    EXPECT_EQ(document.errors(), 0U);
    const GumboNode* root = document.root();
    EXPECT_EQ(only_text(root, "title"), "Caller statistics: No calls in this log");
    EXPECT_EQ(only_text(root, "h1"), "Caller statistics");
    // The page's own name once, as in the title, not as the board's name too.
    EXPECT_EQ(meta_description(root), "Caller statistics: No calls in this log");
    for (const std::string caption :
         {"Calls by screen mode", "Calls per node, 0 to 7", "Calls in each hour, 00 to 23",
          "Calls at each rate, in baud", "Reads of each bulletin, 0 to 23", "Runs of each door, A to Z"}) {
        const auto rows = chart_rows(root, caption);
        ASSERT_FALSE(rows.empty()) << caption;
        for (const ChartRow& row : rows) {
            EXPECT_EQ(row.count, "0") << caption << " " << row.label;
            EXPECT_TRUE(row.bar == "0" || row.bar == "-") << caption << " " << row.label;
        }
    }
    EXPECT_TRUE(elements(root, "pre").empty());
    EXPECT_NE(text_of(root).find("Never read: 0\u201323"), std::string::npos);
    EXPECT_NE(text_of(root).find("Never run: A\u2013Z"), std::string::npos);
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
    // The title holds 70 characters of source: the board's name is cut to leave room for
    // the period (19 + 2 + 24 of them), with an ellipsis.
    const std::string period = ", 1 Mar 1993 \u2013 21 Mar 1993";
    EXPECT_EQ(only_text(HtmlDocument(page(distinct_tallies(), std::string(25, 'x'))).root(), "title"),
              "Caller statistics: " + std::string(25, 'x') + period);
    EXPECT_EQ(only_text(HtmlDocument(page(distinct_tallies(), std::string(26, 'x'))).root(), "title"),
              "Caller statistics: " + std::string(24, 'x') + "\u2026" + period);
    // "&amp;" counts five: four of them fill 20 of the 25, and the fifth does not fit.
    EXPECT_EQ(only_text(HtmlDocument(page(distinct_tallies(), std::string(79, '&'))).root(), "title"),
              "Caller statistics: " + std::string(4, '&') + "\u2026" + period);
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
        // The board's name in the title is the heading's, or its start and an ellipsis.
        std::string title = only_text(document.root(), "title");
        ASSERT_TRUE(title.starts_with("Caller statistics: ") && title.ends_with(period)) << title;
        title = title.substr(19, title.size() - 19 - period.size());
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
    // A bulletin is given so that the markup of the bulletin sections goes through the checks too,
    // not only the tables.
    const std::string bytes(1600, '\xDB');
    const WrittenBulletin bulletins[] = {{"time.bul", bytes}};
    const HtmlDocument document(page(distinct_tallies(), "Board ", bulletins));
    const GumboNode* root = document.root();
    const auto styles = elements(root, "style");
    ASSERT_EQ(styles.size(), 1U);
    // The element holds exactly the text of tallies_html_style(), so the searches of that string
    // at the end of this test speak for the page itself.
    EXPECT_EQ(text_of(styles.front()), tallies_html_style());
    std::set<std::string> tags;
    // One walk over every element gathers the tag names and checks the attributes: no inline
    // style, no src or href that could load something, and no "on..." event handler.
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
    // In a style sheet, url( and @import are the ways to bring in another file.
    EXPECT_EQ(tallies_html_style().find("url("), std::string_view::npos);
    EXPECT_EQ(tallies_html_style().find("@import"), std::string_view::npos);
    EXPECT_NE(tallies_html_style().find("prefers-color-scheme:dark"), std::string_view::npos);
    EXPECT_NE(tallies_html_style().find("@media print"), std::string_view::npos);
}

// The bulletins as text: each glyph converted, CR LF a line end, blanks at the ends left out;
// shown open, so that they print, each scrolling sideways by keyboard too.
TEST(HtmlPage, BulletinsShowAsUtf8TextThatScrollsAndPrints) {
    const std::string general =
        std::string("\xC9\xCD<&>\xBB   ") + "\r\n" + std::string(78, ' ') + "\r\n" + "\xDB\xDC\r\n";
    const std::string time = "a\rb\r\n";
    const WrittenBulletin bulletins[] = {{"time.bul", time}, {"general.bul", general}};
    const HtmlDocument document(page(distinct_tallies(), "Board ", bulletins));
    const auto headings = elements(document.root(), "h3");
    const auto texts = elements(document.root(), "pre");
    ASSERT_EQ(headings.size(), 2U);
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(text_of(headings[0]), "time.bul, 5 bytes");
    EXPECT_EQ(text_of(texts[0]), "a\u266Ab\n");
    EXPECT_EQ(text_of(headings[1]), "general.bul, 95 bytes");
    EXPECT_EQ(text_of(texts[1]), "\u2554\u2550<&>\u2557\n\n\u2588\u2584\n");
    EXPECT_EQ(attributes(texts[1])["tabindex"], "0");
}

// Whatever the log and the header words, the page stays far below 100 KB: the worst case is
// every count at its widest, the most columns in the trend, and bulletins and header words
// of characters that are escaped.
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
    std::vector<DayTally> years;
    for (int year = 1980; year < 2080; ++year) {
        years.push_back({{year, 12, 31}, {.totalCallers = most / 100}});
    }
    const std::string html = page(widest, std::string(79, '&'), bulletins, years);
    EXPECT_LT(html.size(), 100U * 1000U);
    EXPECT_EQ(HtmlDocument(html).errors(), 0U);
}

std::string sample_log() {
    std::ifstream in(TAMBRIX_SOURCE_DIR "/examples/callers.log", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The sample log's page answers what a sysop asks first, in its summary, and stays small.
TEST(HtmlRun, TheSamplesSummaryHasItsHeadlineFigures) {
    TempDir dir;
    dir.write("callers.log", sample_log());
    const RunOutcome outcome =
        run_in(dir, {"--html", "stats.html", "/G", "/T", "/B", "/D", "/P", "The", "Glimmerdowns", "BBS"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const std::string html = dir.read("stats.html");
    EXPECT_LE(html.size(), 64U * 1024U);
    const HtmlDocument document(html);
    const GumboNode* root = document.root();
    EXPECT_EQ(only_text(root, "title"), "Caller statistics: The Glimmerdowns BBS, 1 Mar 1993 \u2013 21 Mar 1993");
    EXPECT_EQ(header_text(root), "1 Mar 1993 \u2013 21 Mar 1993, 21 days");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Calls", "737about 35 a day"},
        {"Busiest hour", "21:00\u201321:59107 calls, 15%"},
        {"Busiest day", "13 Mar 199347 calls"},
        {"Busiest node", "Node 1295 calls, 40%"},
        {"Most read bulletin", "Bulletin 1167 reads"},
        {"Most run door", "Door A58 runs"},
        {"Commonest rate", "2,400 baud267 calls, 36%"},
        {"ANSI colour", "62%456 of 737 calls"},
    };
    EXPECT_EQ(figures(root), expected);
    // The 22 calls at 14400 baud, which no rate of the bulletins has a place for.
    EXPECT_EQ(chart_rows(root, "Calls at each rate, in baud").back(), (ChartRow{"Other rates", "22", "3%", "82"}));
    EXPECT_NE(text_of(root).find("Never read: 0, 13, 15\u201323"), std::string::npos);
    EXPECT_EQ(elements(root, "pre").size(), 4U);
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
        const std::vector<std::string> found = counts(rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(found[i], expected[i].dump()) << caption << " " << rows[i].label;
        }
    };
    std::vector<std::string> node_labels;
    std::vector<std::string> bulletin_labels;
    node_labels.reserve(8);
    bulletin_labels.reserve(24);
    std::vector<std::string> rate_labels;
    std::vector<std::string> door_labels;
    std::vector<json> rates;
    std::vector<json> doors;
    for (int i = 0; i < 8; ++i) {
        node_labels.push_back("Node " + std::to_string(i));
    }
    for (int i = 0; i < 24; ++i) {
        bulletin_labels.push_back(std::to_string(i));
    }
    for (const auto& [rate, count] : tallies["rates"].items()) {
        rate_labels.push_back(rate.size() > 3 ? rate.substr(0, rate.size() - 3) + "," + rate.substr(rate.size() - 3)
                                              : rate);
        rates.push_back(count);
    }
    rate_labels.emplace_back("Other rates");
    rates.emplace_back(0);
    for (const auto& [door, count] : tallies["doors"].items()) {
        door_labels.push_back(door);
        doors.push_back(count);
    }
    check("Calls by screen mode", {"ANSI", "MONO"}, {tallies["ansi"], tallies["mono"]});
    check("Calls per node, 0 to 7", node_labels, tallies["nodes"].get<std::vector<json>>());
    check("Calls in each hour, 00 to 23", hour_labels(), tallies["hours"].get<std::vector<json>>());
    check("Calls at each rate, in baud", rate_labels, rates);
    check("Reads of each bulletin, 0 to 23", bulletin_labels, tallies["bulletins"].get<std::vector<json>>());
    check("Runs of each door, A to Z", door_labels, doors);
    EXPECT_EQ(total_row(root, "Calls by screen mode").count, tallies["callers"].dump());
    // The trend's table has the days of the JSON, and the days between them with none.
    const auto days = chart_rows(root, "Calls per day");
    ASSERT_EQ(days.size(), 42U);
    ASSERT_EQ(tallies["days"].size(), 3U);
    for (const std::size_t i : {0, 1, 41}) {
        EXPECT_EQ(days[i].count, "1") << days[i].label;
    }
    EXPECT_EQ(days[1].label, "2 Mar 1993");
    EXPECT_EQ(days[2], (ChartRow{"3 Mar 1993", "0", "0%"}));
    EXPECT_EQ(total_row(root, "Calls per day").count, tallies["callers"].dump());
    EXPECT_EQ(header_text(root), "1 Mar 1993 \u2013 11 Apr 1993, 42 days");
    // No report switch: no bulletin was written, so none is shown.
    EXPECT_TRUE(elements(root, "pre").empty());
}

// The bulletins the run wrote, in the order written, byte for byte as in their files.
TEST(HtmlRun, ShowsTheBulletinsOfTheRunAsWritten) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"-q", "--html=stats.html", "/D", "/G", "/P", "Board"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const HtmlDocument document(dir.read("stats.html"));
    const auto headings = elements(document.root(), "h3");
    const auto texts = elements(document.root(), "pre");
    ASSERT_EQ(headings.size(), 2U);
    ASSERT_EQ(texts.size(), 2U);
    const char* names[] = {"general.bul", "door.bul"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string bytes = dir.read(names[i]);
        EXPECT_EQ(text_of(headings[i]),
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
        EXPECT_EQ(text_of(texts[i]), expected) << names[i];
    }
}

// The page's period is that of the dated records, read as --since reads them; the bulletins
// keep the DOS program's reading, which corrects a start date it cannot use to 1980.
TEST(HtmlRun, PeriodIsThatOfTheDatedRecords) {
    TempDir dir;
    dir.write("callers.log", dos_lines({"CALLER # 1", connection_line(5, 1, 2400, "13-40-42"), "CALLER # 2",
                                        connection_line(5, 1, 2400, "11-09-93")}));
    const RunOutcome outcome = run_in(dir, {"--html", "p.html", "/G"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const HtmlDocument document(dir.read("p.html"));
    EXPECT_EQ(header_text(document.root()), "9 Nov 1993, 1 day");
    EXPECT_NE(dir.read("general.bul").find("from  1/ 1/80 to 11/ 9/93"), std::string::npos);

    // A window with no record inside: its own bounds, on the page and on the bulletins.
    const RunOutcome empty = run_in(dir, {"--until", "1993-11-08", "--html", "p.html", "/G"});
    ASSERT_EQ(empty.status, 0) << empty.errors;
    EXPECT_EQ(header_text(HtmlDocument(dir.read("p.html")).root()), "No calls up to 8 Nov 1993");
    EXPECT_NE(dir.read("general.bul").find("from 11/ 8/93 to 11/ 8/93"), std::string::npos);
}

// With "-" the page has standard output to itself: it must begin with the doctype and end with the
// closing tag, with no message before or after. The bulletin still goes to its file.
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

    // Two documents on one stream could not be told apart, so the arguments are refused with
    // status 2 and nothing is written to standard output.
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
    // Two runs with the same switches but different page names, so that both pages are there to
    // compare.
    ASSERT_EQ(run_in(dir, {"--json", "t.json", "--html", "a.html", "/G", "/T", "/B", "/D"}).status, 0);
    ASSERT_EQ(run_in(dir, {"--json", "t.json", "--html", "b.html", "/G", "/T", "/B", "/D"}).status, 0);
    EXPECT_EQ(dir.read("a.html"), dir.read("b.html"));
    // The folder's path would differ from one place to another, so the page must not contain it.
    EXPECT_EQ(dir.read("a.html").find(dir.path()), std::string::npos);

    // A marker that no run would write. If it is gone afterwards, the JSON was replaced even
    // though the page failed.
    dir.write("t.json", "old");
    // The folder does not exist, so the page cannot be written. That is status 1 and the path is
    // named in the message, while arguments that clash give status 2.
    const RunOutcome outcome = run_in(dir, {"--json", "t.json", "--html", "no/such/folder/p.html", "/G"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("no/such/folder/p.html"), std::string::npos) << outcome.errors;
    EXPECT_NE(dir.read("t.json"), "old");
}

}  // namespace
}  // namespace tambrix::test
