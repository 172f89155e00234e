/*
 * Checks the first and last dates read out of a callers log, including logs whose records or dates
 * are missing, odd or cut. Each case pairs a log text with the two dates expected of it; the text
 * is written to a temporary file, read with several block sizes, and searched with and without a
 * full pass in between. The start date is sought first, into the same DateRange as the end date,
 * because an end date that cannot be read falls back to the start date. The start date is brought
 * into range, while the end date keeps its numbers as read.
 */
#include "scan/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace tambrix {
namespace {

using test::bare_record;
using test::connection_line;
using test::TempDir;

// Exactly `bytes` bytes of lines that no search takes for a record (at least 2 bytes).
std::string filler(std::size_t bytes) {
    std::string text;
    while (bytes > 0) {
        // A count over 52 gives up 50 and so leaves at least 3, enough for the last line's CR LF:
        // 53 becomes lines of 50 and 3. A count of 1 would wrap line - 2 round to a huge length; 0
        // gives an empty text.
        const std::size_t line = bytes > 52 ? 50 : bytes;
        text += std::string(line - 2, 'f') + "\r\n";
        bytes -= line;
    }
    return text;
}

// The end date's fields can hold numbers no calendar has, even negative ones, so all six are
// compared as plain ints.
struct Dates {
    int bmonth, bday, byear, emonth, eday, eyear;
    bool operator==(const Dates&) const = default;
};

// GoogleTest prints a mismatch through this operator; without it a failure would show only raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Dates& d) {
    return out << d.bmonth << '/' << d.bday << '/' << d.byear << " to " << d.emonth << '/' << d.eday << '/' << d.eyear;
}

// Both dates as a run takes them; with `scan_between`, a full pass over the log comes
// between the two searches, as in the run.
Dates dates_of(std::string_view text, std::size_t block_size, bool scan_between) {
    TempDir dir;
    dir.write("callers.log", text);
    test::PlatformFiles files;
    CallersLog log(files, block_size);
    EXPECT_EQ(log.open(dir.file("callers.log").c_str()), OpenResult::ok);
    DateRange range;
    get_start_date(log, range);
    // The pass leaves the log read to its end, so the end date must come out the same wherever
    // earlier reading stopped.
    if (scan_between) {
        static_cast<void>(test::read_all_lines(log));
    }
    get_end_date(log, range);
    // A read error could otherwise pass for a log without dates, which also gives 1/1/80.
    EXPECT_FALSE(log.failed());
    return {range.bmonth, range.bday, range.byear, range.emonth, range.eday, range.eyear};
}

struct Case {
    const char* what;
    std::string log;
    Dates want;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Blocks of one byte split every header and CR LF between blocks, and 7 and 64 move the
        // splits elsewhere; the dates must not depend on them.
        for (const std::size_t block :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, CallersLog::default_block_size}) {
            EXPECT_EQ(dates_of(c.log, block, false), c.want) << c.what << ", blocks of " << block;
            EXPECT_EQ(dates_of(c.log, block, true), c.want) << c.what << ", blocks of " << block << ", after a pass";
        }
    }
}

// In the start date a month outside 1 to 12 or a day outside 1 to 31 becomes 1, and a year outside
// 90 to 99 becomes 80, each field on its own. Digits are taken as character minus '0' without a
// check, so "AB-CD-EF" ends as 188/210/232 but starts as 1/1/80.
TEST(DateRange, StartDateIsCorrectedEndDateTakenAsRead) {
    check({
        {"plain", bare_record(1, "03-15-91"), {3, 15, 91, 3, 15, 91}},
        {"month 13", bare_record(1, "13-05-91"), {1, 5, 91, 13, 5, 91}},
        {"month 0", bare_record(1, "00-05-91"), {1, 5, 91, 0, 5, 91}},
        {"day 32", bare_record(1, "05-32-91"), {5, 1, 91, 5, 32, 91}},
        {"day 0", bare_record(1, "05-00-91"), {5, 1, 91, 5, 0, 91}},
        {"year 89", bare_record(1, "05-15-89"), {5, 15, 80, 5, 15, 89}},
        {"year 00", bare_record(1, "05-15-00"), {5, 15, 80, 5, 15, 0}},
        {"highest in range", bare_record(1, "12-31-99"), {12, 31, 99, 12, 31, 99}},
        {"lowest in range", bare_record(1, "01-01-90"), {1, 1, 90, 1, 1, 90}},
        {"letters", bare_record(1, "AB-CD-EF"), {1, 1, 80, 10 * 17 + 18, 10 * 19 + 20, 10 * 21 + 22}},
        {"two records", bare_record(1, "03-15-91") + bare_record(2, "04-16-92"), {3, 15, 91, 4, 16, 92}},
    });
}

// The two searches differ: the first record needs upper case CALLER at the start of a line,
// whatever follows, while the last needs "CALLER #" in any case. A long line is read in pieces,
// and a piece that begins with the header counts too.
TEST(DateRange, WhichLinesAreRecordHeaders) {
    check({
        {"CALLER and a letter starts the first record",
         "a note\r\nCALLERS LOG\r\n" + connection_line(9, 1, 2400, "04-02-92") + "\r\n" + bare_record(2, "07-07-93"),
         {4, 2, 92, 7, 7, 93}},
        {"lower case is no first record",
         bare_record(1, "02-02-92", "Caller #") + bare_record(2, "06-06-96"),
         {6, 6, 96, 6, 6, 96}},
        {"mixed case last record",
         bare_record(1, "03-15-91") + bare_record(2, "04-16-92", "Caller #"),
         {3, 15, 91, 4, 16, 92}},
        {"any case last record",
         bare_record(1, "03-15-91") + bare_record(2, "04-16-92", "cAlLeR #"),
         {3, 15, 91, 4, 16, 92}},
        {"CALLER without # is no last record",
         bare_record(1, "03-15-91") + bare_record(2, "04-16-92", "CALLERS"),
         {3, 15, 91, 3, 15, 91}},
        {"second piece of a long line",
         bare_record(1, "03-15-91") + std::string(79, 'z') + bare_record(2, "08-09-94"),
         {3, 15, 91, 8, 9, 94}},
    });
}

// The date is placed by the first dash of the line after the header, with two characters before it
// and five after. "5-15-91 x" is given up at its first dash; trying the second would make the end
// month 15.
TEST(DateRange, MissingRecordsAndUnreadableDates) {
    const std::string conn = connection_line(10, 1, 2400, "03-15-91");
    check({
        {"empty log", "", {1, 1, 80, 1, 1, 80}},
        {"no CALLER line", "a note\r\n" + conn + "\r\n", {1, 1, 80, 1, 1, 80}},
        {"CALLER the last line", "a note\r\nCALLER # 1\r\n", {1, 1, 80, 1, 1, 80}},
        {"CALLER the last line without newline", "a note\r\nCALLER # 1", {1, 1, 80, 1, 1, 80}},
        {"last record without a line after it", bare_record(1, "03-15-91") + "CALLER # 2\r\n", {3, 15, 91, 3, 15, 91}},
        {"last header without newline", bare_record(1, "03-15-91") + "CALLER # 2", {3, 15, 91, 3, 15, 91}},
        {"last header before Ctrl-Z",
         bare_record(1, "03-15-91") + "CALLER # 2\r\n\x1A" + conn + "\r\n",
         {3, 15, 91, 3, 15, 91}},
        {"Ctrl-Z before the end",
         bare_record(1, "03-15-91") + bare_record(2, "04-16-92") + "\x1A" + bare_record(3, "12-12-99"),
         {3, 15, 91, 4, 16, 92}},
        {"dash at 0", "CALLER # 1\r\n-5-15-91 x\r\n", {1, 1, 80, 1, 1, 80}},
        {"dash at 1", "CALLER # 1\r\n5-15-91 x\r\n", {1, 1, 80, 1, 1, 80}},
        {"no dash", "CALLER # 1\r\n  10:30  031591\r\n", {1, 1, 80, 1, 1, 80}},
        {"too short after the dash", "CALLER # 1\r\n03-15-9", {1, 1, 80, 1, 1, 80}},
        {"last line just long enough", "CALLER # 1\r\n03-15-91", {3, 15, 91, 3, 15, 91}},
        // The newline is text: the year is 9 and the newline, 90 + ('\n' - '0').
        {"newline as the last year digit", "CALLER # 1\r\n03-15-9\r\n", {3, 15, 80, 3, 15, 52}},
        {"unreadable end date gives the start date",
         bare_record(1, "03-15-91") + "CALLER # 2\r\n1-1-91\r\n",
         {3, 15, 91, 3, 15, 91}},
        {"end date falls back to the corrected start",
         bare_record(1, "13-45-85") + "CALLER # 2\r\nno date\r\n",
         {1, 1, 80, 1, 1, 80}},
    });
}

// The end date comes to -49/-1755/19, which unsigned characters would change. The literals are
// split because a hex escape would swallow the digit after it.
TEST(DateRange, CharacterCodesAreSigned) {
    // 0xFF is -1, 0x80 is -128 and 0xE9 is -23.
    const std::string odd =
        "CALLER # 2\r\n  10:30  0\xFF-\x80"
        "5-9\xE9 x\r\n";
    check({
        {"high bytes in the end date",
         bare_record(1, "03-15-91") + odd,
         {3, 15, 91, 0 + (-1 - '0'), 10 * (-128 - '0') + 5, 90 + (-23 - '0')}},
        {"high bytes in the start date",
         "CALLER # 1\r\n  10:30  \xFF"
         "1-\xE9"
         "2-93 x\r\n",
         {1, 1, 93, 10 * (-1 - '0') + 1, 10 * (-23 - '0') + 2, 93}},
    });
}

// The end date is sought from 2000 bytes before the end of the text, and further back while no
// header is found there. That end is the first Ctrl-Z, not the end of the file.
TEST(DateRange, EndDateSearchWindow) {
    const std::string first = bare_record(1, "01-02-91");
    // Month 13 stays 13 in an end date, but becomes 1 where this record also gives the start date.
    const std::string last = bare_record(2, "13-05-91");
    // The last record header starts `offset` bytes after the point 2000 bytes before the end.
    auto header_at = [&](int offset) {
        // The last record and the filler after it make up 2000 - offset bytes, so an offset of -1
        // puts the header one byte before the window.
        return first + filler(3000) + last + filler(static_cast<std::size_t>(2000 - offset) - last.size());
    };
    // A line whose tail, cut by the step back, begins like a record header.
    const std::string cut_header = "remark: CALLER # 7\r\n" + connection_line(11, 1, 2400, "11-11-11") + "\r\n";
    // The 8 taken off is the length of "remark: ", so the window opens right at "CALLER # 7". Read
    // whole, that line is no header, and the end date would be 13/5/91.
    const std::string after_cut = filler(2000 - (cut_header.size() - 8));
    check({
        {"window lands on the header", header_at(0), {1, 2, 91, 13, 5, 91}},
        {"window lands one byte into the header", header_at(-1), {1, 2, 91, 13, 5, 91}},
        {"header one byte inside the window", header_at(1), {1, 2, 91, 13, 5, 91}},
        {"log of exactly 2000 bytes", last + filler(2000 - last.size()), {1, 5, 91, 13, 5, 91}},
        {"cut first line is tested like any other",
         first + last + filler(2500) + cut_header + after_cut,
         {1, 2, 91, 11, 11, 11}},
        {"last record longer than 2000 bytes", first + last + filler(2500), {1, 2, 91, 13, 5, 91}},
        {"last record longer than 8000 bytes", first + last + filler(9000), {1, 2, 91, 13, 5, 91}},
        {"one record longer than the window", last + filler(3000), {1, 5, 91, 13, 5, 91}},
        {"Ctrl-Z ends the log for the window",
         header_at(0) + "\x1A" + bare_record(3, "12-12-99") + filler(5000) + bare_record(4, "11-11-98"),
         {1, 2, 91, 13, 5, 91}},
        {"short log", first + filler(200) + last + filler(100), {1, 2, 91, 13, 5, 91}},
    });
    // These two checks guard the layout itself: were the record helpers to change length, the
    // cases above could pass without touching the window's edge.
    ASSERT_EQ(header_at(0).size() - header_at(0).rfind("CALLER # 2"), 2000U);
    const std::string cut = first + last + filler(2500) + cut_header + after_cut;
    ASSERT_EQ(cut.substr(cut.size() - 2000, 8), "CALLER #");
}

TEST(DateRange, ManyRecordsGiveTheLastOne) {
    std::string log;
    for (int n = 1; n <= 300; ++n) {
        // Record 1 gives month 2 and day 2, the start date. The last record's date differs from
        // those just before it, so stopping a record early shows.
        const int month = n % 12 + 1;
        char date[32];
        std::snprintf(date, sizeof date, "%02d-%02d-93", month, n % 28 + 1);
        log += bare_record(n, date) + "        ANSI graphics\r\n";
    }
    // Record 300: month 1, day 21.
    check({{"300 records", log, {2, 2, 93, 1, 21, 93}}});
}

}  // namespace
}  // namespace tambrix
