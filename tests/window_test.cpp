// --since and --until: which records a filtered run counts, the period it prints, and what
// its JSON adds. The expected counts are worked out by hand from the fixture, not taken
// from a run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "scan/rules.h"

namespace tambrix::test {
namespace {

using nlohmann::json;

// The date rule of one connection line.
struct DateCase {
    // Becomes the last part of the test's name, so within the suite it must be unique and made of
    // letters and digits, which GoogleTest requires.
    const char* name;
    // Written without its line end; the test appends the newline itself.
    std::string line;
    // Empty where the line must give no date.
    std::optional<WindowDate> date;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const DateCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordDates : public ::testing::TestWithParam<DateCase> {};

// Builds the line by hand, as text plus a length, so that the date rule is tested alone, without a
// log or a run of the program.
TEST_P(RecordDates, AreReadAsWritten) {
    const DateCase& c = GetParam();
    Line line;
    const std::string text = c.line + "\n";
    // Must come before the copy, which does not know how large the buffer is. A case too long for
    // it ends here instead of writing past its end.
    ASSERT_LT(text.size(), sizeof line.buffer);
    // std::string::copy writes no terminating null, so the length set next is what says where the
    // text ends. It counts the newline too.
    text.copy(line.buffer, text.size());
    line.length = static_cast<int>(text.size());
    // Compares two optionals: an undated case passes only when the result is empty, and a dated
    // one needs year, month and day all equal.
    EXPECT_EQ(record_date(line), c.date);
}

// Converts to an empty optional date, which keeps the table below readable.
const auto undated = std::nullopt;

// The cases fix three rules. A two-digit year from 80 is in the 1900s and one below 80 in the
// 2000s, so 80 is 1980 and 79 is 2079. The first dash decides alone: in "1-02-03 and 01-02-03" it
// has one character before it, and the good date further on is not tried. Each part must be two
// digits, with month 1 to 12 and day 1 to 31, so "+3" is no year although a lenient number parser
// would take it.
INSTANTIATE_TEST_SUITE_P(
    Window, RecordDates,
    ::testing::Values(DateCase{"Usual", "  00:34  03-01-93  Node number 1  @ 19200 baud", WindowDate{1993, 3, 1}},
                      DateCase{"LastOfTheNineties", "  23:59  12-31-99  Node number 1", WindowDate{1999, 12, 31}},
                      DateCase{"FirstOfTheCentury", "  00:00  01-01-00  Node number 1", WindowDate{2000, 1, 1}},
                      DateCase{"YearSeventyNineIsTwoThousandSeventyNine", "  12:00  06-15-79", WindowDate{2079, 6, 15}},
                      DateCase{"YearEightyIsNineteenEighty", "  12:00  06-15-80", WindowDate{1980, 6, 15}},
                      // No calendar check: the numbers are taken as written.
                      DateCase{"ThirtyFirstOfFebruary", "  12:00  02-31-99", WindowDate{1999, 2, 31}},
                      DateCase{"DateAtTheStart", "01-02-03", WindowDate{2003, 1, 2}},
                      DateCase{"NoDash", "  00:10  01/01/00  Node number 1  @ 2400 baud", undated},
                      DateCase{"DashTooNearTheStart", "1-02-03 and 01-02-03", undated},
                      DateCase{"AnEarlierDashWins", "  x-y  01-02-03", undated},
                      DateCase{"CutInTheYear", "  00:34  03-01-9", undated},
                      DateCase{"BlankInTheMonth", "  00:34   3-01-93", undated},
                      DateCase{"LetterInTheDay", "  00:34  03-0l-93", undated},
                      DateCase{"SignInTheYear", "  00:34  03-01-+3", undated},
                      DateCase{"MonthZero", "  00:34  00-01-93", undated},
                      DateCase{"MonthThirteen", "  00:34  13-01-93", undated},
                      DateCase{"DayZero", "  00:34  03-00-93", undated},
                      DateCase{"DayThirtyTwo", "  00:34  03-32-93", undated}),
    [](const ::testing::TestParamInfo<DateCase>& case_info) { return case_info.param.name; });

// Eight records across the turn of the century, two of them undated, and an ANSI line
// before the first record. R1 to R8 are named in the cases below.
std::string century_log() {
    // The arguments of connection_line are hour, node, rate and date. The lines after a CALLER
    // line belong to that record until the next one. Every expected count below rests on this log,
    // so a changed line means working them out again: six ANSI lines in all, one before R1 and one
    // each in R1, R3, R4, R5 and R7, which leaves three in dated records.
    return dos_lines({
        "Board log started 12-29-99",
        "        ANSI graphics",
        "CALLER # 1  ANN",  // R1
        connection_line(22, 1, 2400, "12-30-99"),
        "        ANSI graphics",
        "        Bulletin no. 03 read",
        "CALLER # 2  BEN",  // R2
        connection_line(23, 2, 9600, "12-31-99"),
        "        Executed door A (Word Duel)",
        "CALLER # 3  CAL",  // R3
        connection_line(23, 1, 19200, "12-31-99"),
        "        ANSI graphics",
        "        Bulletin no. 05 read",
        "CALLER # 4  DEE",  // R4: no '-', undated
        "  00:10  01/01/00  Node number 1  @ 2400 baud",
        "        ANSI graphics",
        "        Executed door B (Trade Wars)",
        "CALLER # 5  EVE",  // R5
        connection_line(0, 3, 2400, "01-01-00"),
        "        ANSI graphics",
        "        Bulletin no. 03 read",
        "        Executed door A (Word Duel)",
        "CALLER # 6  FAY",  // R6
        connection_line(9, 2, 300, "01-02-00"),
        "        Logged off at 09:40",
        "CALLER # 7  GUS",  // R7: month 13, undated
        connection_line(10, 1, 1200, "13-02-00"),
        "        ANSI graphics",
        "CALLER # 8  HAL",  // R8
        connection_line(12, 1, 1200, "02-29-00"),
        "        Bulletin no. 07 read",
    });
}

// Holds just the counts that are not zero, as pairs of a slot and its count; counts(), rates() and
// doors() fill in the zeros before the comparison. A slot left out is therefore still checked, as
// zero.
struct Expected {
    int callers;
    int ansi;
    // The slot is the hour of the day, 0 to 23.
    std::vector<std::pair<std::size_t, int>> hours;
    // The slot is the node number itself, not one less: node 1 is counted in slot 1 of the 8.
    std::vector<std::pair<std::size_t, int>> nodes;
    std::vector<std::pair<std::string, int>> rates;
    // The slot is the bulletin's number as logged, so "Bulletin no. 03" counts in slot 3 of the
    // 24.
    std::vector<std::pair<std::size_t, int>> bulletins;
    std::vector<std::pair<char, int>> doors;
    // Years have two digits here, so 2000 is 0, unlike the bounds in WindowCase. With records
    // inside, these are the dates of the first and last one counted, not the bounds asked for.
    json from;  // the period, as the pages print it
    json to;
};

struct WindowCase {
    const char* name;
    // The arguments exactly as given on the command line, in either date form and with the value
    // after a blank or an equals sign.
    std::vector<std::string> window;
    // The bound as the JSON repeats it, with a four-digit year whichever form the option used, or
    // null where the option is not given.
    json since;
    json until;
    Expected expected;
};

// The braces of name and value pairs make a JSON object. The year is taken as passed: four digits
// for a window's bound, two for the period, so date(1, 1, 2000) and date(1, 1, 0) are not equal.
json date(int month, int day, int year) {
    return {{"month", month}, {"day", day}, {"year", year}};
}

// Turns the sparse pairs into the full array the program writes: {{23, 2}} with size 24 gives 23
// zeros and then a 2. A slot named twice keeps its last count; the two are not added.
json counts(const std::vector<std::pair<std::size_t, int>>& set, std::size_t size) {
    json list = json::array();
    // The zeros must be there first, as the JSON has a number in every slot. Assigning past the
    // end of a shorter array would pad it with nulls, which do not equal 0.
    for (std::size_t i = 0; i < size; ++i) {
        list.push_back(0);
    }
    for (const auto& [at, count] : set) {
        list[at] = count;
    }
    return list;
}

// Starts from all six rates at zero, so a rate missing from the program's output fails as well as
// a wrong count. A misspelt rate in a case adds a seventh key and fails too.
json rates(const std::vector<std::pair<std::string, int>>& set) {
    json object = {{"300", 0}, {"1200", 0}, {"2400", 0}, {"9600", 0}, {"19200", 0}, {"38400", 0}};
    for (const auto& [rate, count] : set) {
        object[rate] = count;
    }
    return object;
}

// All 26 letters are present, used or not. Door B stays at zero in every case, since it is opened
// only in R4, which has no date.
json doors(const std::vector<std::pair<char, int>>& set) {
    json object = json::object();
    for (char door = 'A'; door <= 'Z'; ++door) {
        object[std::string(1, door)] = 0;
    }
    for (const auto& [door, count] : set) {
        object[std::string(1, door)] = count;
    }
    return object;
}

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class Windows : public ::testing::TestWithParam<WindowCase> {};

// One run writes the JSON, the web page and the text pages, and all of them are held against the
// same expected values. The JSON is compared first, field by field; the pages are then searched
// for the texts built from those values.
TEST_P(Windows, CountOnlyTheRecordsInside) {
    const WindowCase& c = GetParam();
    const Expected& e = c.expected;
    TempDir dir;
    dir.write("callers.log", century_log());
    std::vector<std::string> arguments = c.window;
    // The window's options come first and the outputs after them, the same in each case, so that
    // the cases differ in nothing but the window.
    arguments.insert(arguments.end(), {"--json", "t.json", "--html", "t.html", "/G", "/T", "/B", "/D"});
    const RunOutcome outcome = run_in(dir, arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // R4 and R7 are reported for every window, even an empty one, because a record without a date
    // cannot be placed inside or outside. The comparison is exact, so any further message on the
    // error stream fails the test.
    EXPECT_EQ(outcome.errors, "tambrix: 2 records have no date that can be read and are left out\n");

    // Keeps the keys in the order they were written, which the check of the period's keys needs.
    // Plain json sorts them and would give from, to, undated, window.
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(dir.read("t.json"));
    std::vector<std::string> period_keys;
    for (const auto& item : object["period"].items()) {
        period_keys.push_back(item.key());
    }
    EXPECT_EQ(period_keys, (std::vector<std::string>{"from", "to", "window", "undated"}));
    // Converted to plain json, as the expected side is, so that the order of the keys plays no
    // part in this comparison.
    EXPECT_EQ(json(object["period"]["window"]), json({{"since", c.since}, {"until", c.until}}));
    EXPECT_EQ(object["period"]["undated"], 2);
    EXPECT_EQ(json(object["period"]["from"]), e.from);
    EXPECT_EQ(json(object["period"]["to"]), e.to);
    EXPECT_EQ(object["callers"], e.callers);
    EXPECT_EQ(object["ansi"], e.ansi);
    // Callers without an ANSI line are not listed in the cases but follow from the other two: 3
    // callers with 2 ANSI leave 1, which is R2 in the window across the century.
    EXPECT_EQ(object["mono"], e.callers - e.ansi);
    EXPECT_EQ(json(object["hours"]), counts(e.hours, 24));
    EXPECT_EQ(json(object["nodes"]), counts(e.nodes, 8));
    EXPECT_EQ(json(object["rates"]), rates(e.rates));
    EXPECT_EQ(json(object["bulletins"]), counts(e.bulletins, 24));
    EXPECT_EQ(json(object["doors"]), doors(e.doors));

    // Every page prints the same period and draws the same counts.
    char period[40];
    // Each number is padded with a blank, not a zero, and the year 2000 prints as a blank and a 0:
    // "12/31/99 to  1/ 1/ 0". That is 20 characters, well within the buffer.
    std::snprintf(period, sizeof period, "%2d/%2d/%2d to %2d/%2d/%2d", e.from["month"].get<int>(),
                  e.from["day"].get<int>(), e.from["year"].get<int>(), e.to["month"].get<int>(), e.to["day"].get<int>(),
                  e.to["year"].get<int>());
    // The general page writes "from" in small letters and the three charts write "From"; the
    // search tells them apart, so the two cannot share one text.
    EXPECT_NE(dir.read("general.bul").find(std::string("from ") + period), std::string::npos) << period;
    for (const char* chart : {"time.bul", "bullet.bul", "door.bul"}) {
        EXPECT_NE(dir.read(chart).find(std::string("From ") + period), std::string::npos) << chart;
    }
    char callers[64];
    // The blank and the field of five are part of what is searched for, so the column is checked
    // along with the count.
    std::snprintf(callers, sizeof callers, " %5d Callers logged onto the board", e.callers);
    EXPECT_NE(dir.read("general.bul").find(callers), std::string::npos) << callers;
    char ansi[64];
    std::snprintf(ansi, sizeof ansi, "    %5d Users used ANSI Color", e.ansi);
    EXPECT_NE(dir.read("general.bul").find(ansi), std::string::npos) << ansi;
    // The web page too, its dates in words with four-digit years.
    const std::string page = dir.read("t.html");
    // The "<" closes the number: without it, an expected 3 would also be found in a page that says
    // 30.
    EXPECT_NE(page.find("<dt>Calls</dt><dd>" + std::to_string(e.callers) + "<"), std::string::npos);
    // Expects the two-digit year of the period and applies the same split at 80 as the record
    // dates: year 99 gives "31 Dec 1999" and year 0 gives "1 Jan 2000". The month must be 1 to 12,
    // as it picks the name from the table.
    const auto in_words = [](const json& d) {
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const int year = d["year"].get<int>();
        return std::to_string(d["day"].get<int>()) + " " + months[d["month"].get<int>() - 1] + " " +
               std::to_string(year >= 80 ? 1900 + year : 2000 + year);
    };
    // Comes before the comparison of the dates, because an empty window can have equal ends too:
    // with --since 2000-03-01 alone both are 1 March, yet the page must speak of no calls and not
    // of one day.
    if (e.callers == 0) {
        EXPECT_NE(page.find("<p>No calls "), std::string::npos);
    } else if (e.from == e.to) {
        EXPECT_NE(page.find("<p>" + in_words(e.from) + ", 1 day</p>"), std::string::npos) << in_words(e.from);
    } else {
        EXPECT_NE(page.find("<p>" + in_words(e.from) + " \u2013 " + in_words(e.to) + ", "), std::string::npos)
            << in_words(e.from);
    }
}

// Stands for a bound that was not given; the JSON has null there rather than leaving the key out.
const json none = nullptr;

// R2, R3 and R5, whichever form the window is written in.
const Expected across_the_century{3,
                                  2,
                                  {{0, 1}, {23, 2}},
                                  {{1, 1}, {2, 1}, {3, 1}},
                                  {{"2400", 1}, {"9600", 1}, {"19200", 1}},
                                  {{3, 1}, {5, 1}},
                                  {{'A', 2}},
                                  date(12, 31, 99),
                                  date(1, 1, 0)};

// Both bounds belong to the window: OneDay has the same date twice and still counts R2 and R3. As
// an example of the counting, the window across the century has R2 and R3 at hour 23 and R5 at
// hour 0, hence {0, 1} and {23, 2}, and door A twice, from R2 and R5. EveryYear asks for 1980 to
// 2079, but its period runs from R1 to R8, the records really found.
INSTANTIATE_TEST_SUITE_P(Window, Windows,
                         ::testing::Values(
                             // R2, R3 and R5: both sides of the turn of the century.
                             WindowCase{"AcrossTheCentury",
                                        {"--since", "1999-12-31", "--until", "2000-01-01"},
                                        date(12, 31, 1999),
                                        date(1, 1, 2000),
                                        across_the_century},
                             // The same window in the log's own form.
                             WindowCase{"AcrossTheCenturyInTheLogsForm",
                                        {"--since=12-31-99", "--until=01-01-00"},
                                        date(12, 31, 1999),
                                        date(1, 1, 2000),
                                        across_the_century},
                             // R5, R6 and R8; 00 is not taken for 1900.
                             WindowCase{"SinceAlone",
                                        {"--since", "2000-01-01"},
                                        date(1, 1, 2000),
                                        none,
                                        {3,
                                         1,
                                         {{0, 1}, {9, 1}, {12, 1}},
                                         {{1, 1}, {2, 1}, {3, 1}},
                                         {{"300", 1}, {"1200", 1}, {"2400", 1}},
                                         {{3, 1}, {7, 1}},
                                         {{'A', 1}},
                                         date(1, 1, 0),
                                         date(2, 29, 0)}},
                             // R1, R2 and R3; the ANSI line before the first record is no part of any.
                             WindowCase{"UntilAlone",
                                        {"--until", "1999-12-31"},
                                        none,
                                        date(12, 31, 1999),
                                        {3,
                                         2,
                                         {{22, 1}, {23, 2}},
                                         {{1, 2}, {2, 1}},
                                         {{"2400", 1}, {"9600", 1}, {"19200", 1}},
                                         {{3, 1}, {5, 1}},
                                         {{'A', 1}},
                                         date(12, 30, 99),
                                         date(12, 31, 99)}},
                             // R2 and R3.
                             WindowCase{"OneDay",
                                        {"--since", "1999-12-31", "--until", "12-31-99"},
                                        date(12, 31, 1999),
                                        date(12, 31, 1999),
                                        {2,
                                         1,
                                         {{23, 2}},
                                         {{1, 1}, {2, 1}},
                                         {{"9600", 1}, {"19200", 1}},
                                         {{5, 1}},
                                         {{'A', 1}},
                                         date(12, 31, 99),
                                         date(12, 31, 99)}},
                             // Every dated record, R1 to R8 but R4 and R7.
                             WindowCase{"EveryYear",
                                        {"--since", "1980-01-01", "--until", "2079-12-31"},
                                        date(1, 1, 1980),
                                        date(12, 31, 2079),
                                        {6,
                                         3,
                                         {{0, 1}, {9, 1}, {12, 1}, {22, 1}, {23, 2}},
                                         {{1, 3}, {2, 2}, {3, 1}},
                                         {{"300", 1}, {"1200", 1}, {"2400", 2}, {"9600", 1}, {"19200", 1}},
                                         {{3, 2}, {5, 1}, {7, 1}},
                                         {{'A', 2}},
                                         date(12, 30, 99),
                                         date(2, 29, 0)}},
                             // No record inside: the window's own bounds.
                             WindowCase{"EmptyBetweenRecords",
                                        {"--since", "2000-01-03", "--until", "2000-02-28"},
                                        date(1, 3, 2000),
                                        date(2, 28, 2000),
                                        {0, 0, {}, {}, {}, {}, {}, date(1, 3, 0), date(2, 28, 0)}},
                             // Without --until, --since stands for it: never a period that runs
                             // backwards from the window's start to the log's last record.
                             WindowCase{"EmptyAfterTheLog",
                                        {"--since", "2000-03-01"},
                                        date(3, 1, 2000),
                                        none,
                                        {0, 0, {}, {}, {}, {}, {}, date(3, 1, 0), date(3, 1, 0)}},
                             // Without --since, --until stands for it.
                             WindowCase{"EmptyBeforeTheLog",
                                        {"--until", "1999-12-29"},
                                        none,
                                        date(12, 29, 1999),
                                        {0, 0, {}, {}, {}, {}, {}, date(12, 29, 99), date(12, 29, 99)}}),
                         [](const ::testing::TestParamInfo<WindowCase>& case_info) { return case_info.param.name; });

// Without a window every line counts, the one before the first record too, and the JSON's
// period is what it always was.
TEST(Window, WithoutOneEveryLineCountsAsEver) {
    TempDir dir;
    dir.write("callers.log", century_log());
    // The dash sends the JSON to standard output, where the test reads it without a file.
    const RunOutcome outcome = run_in(dir, {"--json", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // R4 and R7 have no date here either, but with no window nothing is left out, so there is
    // nothing to report.
    EXPECT_EQ(outcome.errors, "");
    const json object = json::parse(outcome.out);
    EXPECT_EQ(object["callers"], 8);
    // The six are the line before R1 and those of R1, R3, R4, R5 and R7. The period is then
    // compared as a whole object, so a "window" or "undated" key in it would fail the test.
    EXPECT_EQ(object["ansi"], 6);
    // The start date as the all-time page corrects it: a year outside 90 to 99 is 80.
    EXPECT_EQ(object["period"], json({{"from", date(12, 30, 99)}, {"to", date(2, 29, 0)}}));
}

// A log whose every record is dated says nothing of undated ones; one without records at
// all counts nothing, and its period is that of the window where it has one.
TEST(Window, SaysNothingOfUndatedRecordsWhereThereAreNone) {
    TempDir dir;
    dir.write("callers.log", small_log());
    const RunOutcome outcome = run_in(dir, {"--until", "1993-03-15", "--json", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    const json object = json::parse(outcome.out);
    EXPECT_EQ(object["callers"], 1);
    // With a window the key is there even when the count is zero; only the message on the error
    // stream is dropped.
    EXPECT_EQ(object["period"]["undated"], 0);

    // Replaces the first log in the same directory. It has no CALLER line, so its ANSI line
    // belongs to no record, and a window leaves it out.
    dir.write("callers.log", dos_lines({"no records", "        ANSI graphics"}));
    const RunOutcome empty = run_in(dir, {"--since", "1993-03-01", "--json", "-"});
    ASSERT_EQ(empty.status, 0) << empty.errors;
    const json nothing = json::parse(empty.out);
    EXPECT_EQ(nothing["ansi"], 0);
    // With no record to take a date from, the period starts at the window's own bound, again with
    // a two-digit year.
    EXPECT_EQ(nothing["period"]["from"], date(3, 1, 93));
}

// The wording changes with the number: "1 record has" and "is left out" here, against "2 records
// have" and "are left out" for the larger log.
TEST(Window, OneUndatedRecordIsNamedSo) {
    TempDir dir;
    dir.write("callers.log",
              dos_lines({"CALLER # 1", "  12:00  no date", "CALLER # 2", connection_line(1, 1, 2400, "05-05-05")}));
    // The bound is the very date of the second record, which must still be counted.
    const RunOutcome outcome = run_in(dir, {"--since", "2005-05-05", "--json", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "tambrix: 1 record has no date that can be read and is left out\n");
    EXPECT_EQ(json::parse(outcome.out)["callers"], 1);
}

// The date is text with a four-digit year, unlike the numbers in the period. Inside this function
// the parameter hides the date() helper above.
json day(const char* date, int callers) {
    return {{"date", date}, {"callers", callers}};
}

// The JSON's days: the records' dates inside the window, in date order, each with its
// callers; the undated records R4 and R7 are on none.
TEST(Window, DaysAreTheDatesInsideInOrder) {
    TempDir dir;
    dir.write("callers.log", century_log());
    // A list of objects becomes a JSON array, so its order counts in the comparison. 31 December
    // has two callers, R2 and R3; the days without a call between 2 January and 29 February have
    // no entry at all.
    const json all = {day("1999-12-30", 1), day("1999-12-31", 2), day("2000-01-01", 1), day("2000-01-02", 1),
                      day("2000-02-29", 1)};
    const struct {
        std::vector<std::string> window;
        json days;
    } cases[] = {
        {{}, all},
        {{"--since", "2000-01-01"}, {all[2], all[3], all[4]}},
        {{"--until", "1999-12-31"}, {all[0], all[1]}},
        {{"--since", "2000-01-03", "--until", "2000-02-28"}, json::array()},
    };
    // The log is written once and read by each run, and the JSON goes to standard output, so the
    // runs leave no JSON file for one another.
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.window;
        arguments.insert(arguments.end(), {"--json", "-"});
        const RunOutcome outcome = run_in(dir, arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        // The window is added to the message because the loop gives the cases no names.
        EXPECT_EQ(json::parse(outcome.out)["days"], c.days) << testing::PrintToString(c.window);
    }

    // A clock put back writes an earlier day after a later one: each day is still one entry.
    dir.write("callers.log", dos_lines({"CALLER # 1", connection_line(1, 1, 2400, "03-02-93"), "CALLER # 2",
                                        connection_line(2, 1, 2400, "03-01-93"), "CALLER # 3",
                                        connection_line(3, 1, 2400, "03-02-93")}));
    const RunOutcome outcome = run_in(dir, {"--json", "-"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // The log has 2 March, 1 March, 2 March. The first and third records must be added up although
    // another day stands between them, and the result must be sorted by date, not in the order of
    // the log.
    EXPECT_EQ(json::parse(outcome.out)["days"], json({day("1993-03-01", 1), day("1993-03-02", 2)}));
}

// A bad window is a usage error before the banner: nothing shown, nothing read or written.
TEST(Window, ABadDateEndsTheRunBeforeTheBanner) {
    TempDir dir;
    // A usable log is in place, so the bad date is what ends the run and not a missing file.
    dir.write("callers.log", century_log());
    // 30 February is refused here, while a record dated 02-31-99 is taken as written: the calendar
    // is checked for the options but not for the log.
    const RunOutcome outcome = run_in(dir, {"--since", "2026-02-30", "/G"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.shown.empty());
    EXPECT_EQ(outcome.errors,
              "tambrix: option '--since': '2026-02-30' is no date from 1980 to 2079 as YYYY-MM-DD or MM-DD-YY; try "
              "'tambrix --help'\n");
    // The log is all that may be in the directory, so the page asked for with /G was not even
    // begun.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"callers.log"});
}

}  // namespace
}  // namespace tambrix::test
