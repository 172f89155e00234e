#include "scan/scans.h"
#include "scan/rules.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "log/callers_log.h"

namespace tambrix {
namespace {

using test::PlatformFiles;
using test::UnreadableFiles;

using test::connection_line;
using test::dos_lines;
using test::TempDir;

constexpr ScanSet all_scans{.ansi = true, .bulletin = true, .door = true};

struct Scanned {
    ScanResult result = ScanResult::ok;
    Tallies tallies;
};

// Every case goes through a real log file and the one pass, as a run reads it.
Scanned scan(const std::string& log_bytes, ScanSet scans = all_scans) {
    TempDir dir;
    dir.write("callers.log", log_bytes);
    PlatformFiles files;
    CallersLog log(files);
    Scanned scanned;
    EXPECT_EQ(log.open(dir.file("callers.log").c_str()), OpenResult::ok);
    scanned.result = scan_log(log, scanned.tallies, scans);
    return scanned;
}

struct Piece {
    int at;
    std::string_view text;
};

// A line of blanks with each piece at its position: the walk over a connection line sees
// nothing but the pieces.
std::string line_with(std::initializer_list<Piece> pieces) {
    std::string line;
    for (const Piece& piece : pieces) {
        const std::size_t end = static_cast<std::size_t>(piece.at) + piece.text.size();
        if (line.size() < end) {
            line.resize(end, ' ');
        }
        line.replace(static_cast<std::size_t>(piece.at), piece.text.size(), piece.text);
    }
    return line;
}

// What a pass is expected to have counted: each entry adds one.
struct Counts {
    std::vector<int> hours;
    std::vector<int> nodes;
    std::vector<int> rates;  // in baud
};

constexpr std::array<int, 6> baud_order = {300, 1200, 2400, 9600, 19200, 38400};

void expect_time_counts(const Tallies& tallies, const Counts& counts) {
    std::array<int, 24> hours{};
    for (const int hour : counts.hours) {
        ++hours.at(static_cast<std::size_t>(hour));
    }
    std::array<int, 8> nodes{};
    for (const int node : counts.nodes) {
        ++nodes.at(static_cast<std::size_t>(node));
    }
    std::array<int, 6> rates{};
    for (const int rate : counts.rates) {
        bool known = false;
        for (std::size_t r = 0; r < baud_order.size(); ++r) {
            if (baud_order[r] == rate) {
                ++rates[r];
                known = true;
            }
        }
        ASSERT_TRUE(known) << rate;
    }
    EXPECT_EQ(tallies.timetally, hours);
    EXPECT_EQ(tallies.nodetally, nodes);
    EXPECT_EQ(tallies.baudtally, rates);
}

// ---------------------------------------------------------------------------------------
// The walk over one connection line.

struct ConnectionCase {
    const char* name;
    std::string connection;
    Counts counts;
};

class ConnectionLines : public ::testing::TestWithParam<ConnectionCase> {};

// Each case both as the last line of the log, read into a line, and amid lines that count
// nothing, where the pass tests it in the reader's block.
TEST_P(ConnectionLines, CountApart) {
    const ConnectionCase& c = GetParam();
    const std::vector<std::string> filler(8, "        Logged off");
    std::vector<std::string> amid(filler.begin(), filler.begin() + 2);
    amid.insert(amid.end(), {"CALLER # 5  ALICE", c.connection});
    amid.insert(amid.end(), filler.begin(), filler.end());
    for (const std::string& log : {dos_lines({"CALLER # 5  ALICE", c.connection}), dos_lines(amid)}) {
        const Scanned scanned = scan(log);
        EXPECT_EQ(scanned.result, ScanResult::ok);
        EXPECT_EQ(scanned.tallies.totalCallers, 1);
        expect_time_counts(scanned.tallies, c.counts);
    }
}

// connection_line puts the hour at 2, the date at 9 to 16, the node digit at 31 (= 2 + 29)
// and the rate at 36. The '0' and '1' of the date lie between hour and node: a walk that did
// not jump over them would count hour 3 as well.
INSTANTIATE_TEST_SUITE_P(
    TimeScan, ConnectionLines,
    ::testing::Values(
        ConnectionCase{"Standard", connection_line(13, 3, 2400), {{13}, {3}, {2400}}},
        ConnectionCase{"HourZero", connection_line(0, 1, 300), {{0}, {1}, {300}}},
        ConnectionCase{"Hour23", connection_line(23, 6, 19200), {{23}, {6}, {19200}}},
        // The colon's code is that of '0' plus 10.
        ConnectionCase{"OneColonReadsTwenty", line_with({{2, "1:30"}, {31, "2"}, {36, "38"}}), {{20}, {2}, {38400}}},
        ConnectionCase{"TwoColonReadsThirty", line_with({{2, "2:30"}, {31, "5"}, {36, "12"}}), {{}, {5}, {1200}}},
        ConnectionCase{"Hour24", connection_line(24, 4, 9600), {{}, {4}, {9600}}},
        ConnectionCase{"Hour27", connection_line(27, 0, 1200), {{}, {0}, {1200}}},
        ConnectionCase{"Hour29", connection_line(29, 7, 38400), {{}, {7}, {38400}}},
        ConnectionCase{"Rate300", connection_line(8, 2, 300), {{8}, {2}, {300}}},
        ConnectionCase{"Rate1200", connection_line(8, 2, 1200), {{8}, {2}, {1200}}},
        ConnectionCase{"Rate2400", connection_line(8, 2, 2400), {{8}, {2}, {2400}}},
        ConnectionCase{"Rate9600", connection_line(8, 2, 9600), {{8}, {2}, {9600}}},
        ConnectionCase{"Rate19200", connection_line(8, 2, 19200), {{8}, {2}, {19200}}},
        ConnectionCase{"Rate38400", connection_line(8, 2, 38400), {{8}, {2}, {38400}}},
        ConnectionCase{"Rate110CountsNowhere", connection_line(8, 2, 110), {{8}, {2}, {}}},
        ConnectionCase{"Rate4800CountsNowhere", connection_line(8, 2, 4800), {{8}, {2}, {}}},
        ConnectionCase{"Rate14400CountsNowhere", connection_line(8, 2, 14400), {{8}, {2}, {}}},
        ConnectionCase{"Rate28800CountsNowhere", connection_line(8, 2, 28800), {{8}, {2}, {}}},
        ConnectionCase{"Rate57600CountsNowhere", connection_line(8, 2, 57600), {{8}, {2}, {}}},
        ConnectionCase{"Node8NotCounted", connection_line(8, 8, 2400), {{8}, {}, {2400}}},
        ConnectionCase{"Node9NotCounted", connection_line(8, 9, 2400), {{8}, {}, {2400}}},
        ConnectionCase{"SlashAsNodeNotCounted", line_with({{2, "08"}, {31, "/"}, {36, "24"}}), {{8}, {}, {2400}}},
        // A code above '9' at h + 29 puts the node at h + 32 and the rate at h + 37; the
        // decoys at h + 32 and h + 34 are what a reading that did not move would count.
        ConnectionCase{"LetterMovesTheNode",
                       line_with({{2, "12"}, {31, "N"}, {34, "5"}, {36, "24"}, {39, "19"}}),
                       {{12}, {5}, {19200}}},
        ConnectionCase{
            "ColonMovesTheNode", line_with({{2, "12"}, {31, ":"}, {34, "6"}, {39, "96"}}), {{12}, {6}, {9600}}},
        ConnectionCase{
            "NineDoesNotMoveTheNode", line_with({{2, "12"}, {31, "9"}, {34, "5"}, {36, "30"}}), {{12}, {}, {300}}},
        // Compared as signed 8-bit values, 0x80 to 0xFF are below '0': the node stays at
        // h + 29 (and is no digit), so the rate is read at h + 34.
        ConnectionCase{"Byte80DoesNotMoveTheNode",
                       line_with({{2, "12"}, {31, "\x80"}, {34, "5"}, {36, "96"}, {39, "12"}}),
                       {{12}, {}, {9600}}},
        ConnectionCase{"ByteB3DoesNotMoveTheNode",
                       line_with({{2, "12"}, {31, "\xB3"}, {34, "5"}, {36, "96"}, {39, "12"}}),
                       {{12}, {}, {9600}}},
        ConnectionCase{"ByteFFDoesNotMoveTheNode",
                       line_with({{2, "12"}, {31, "\xFF"}, {34, "5"}, {36, "96"}, {39, "12"}}),
                       {{12}, {}, {9600}}},
        // Nor do they start a reading: one at 0 would find node 4 at 29 and rate 96 at 34.
        // 0xB0 to 0xB2 are '0' to '2' with the top bit set.
        ConnectionCase{"Byte80StartsNoReading", line_with({{0, "\x80"}, {29, "4"}, {34, "96"}}), {}},
        ConnectionCase{"ByteB1StartsNoReading", line_with({{0, "\xB1\xB2"}, {29, "4"}, {34, "96"}}), {}},
        ConnectionCase{"ByteFFStartsNoReading", line_with({{0, "\xFF"}, {29, "4"}, {34, "96"}}), {}},
        // The walk goes on at node + 14 (43 here): the '2' there starts a second reading.
        // The line is 79 characters, the longest a read delivers.
        ConnectionCase{"SecondReadingAtNodePlus14",
                       line_with({{0, "08"}, {29, "3"}, {34, "24"}, {43, "21"}, {72, "5"}, {77, "12"}}),
                       {{8, 21}, {3, 5}, {2400, 1200}}},
        // In a short line the '2' at node + 14 is the line's last digit but one.
        ConnectionCase{"SecondReadingNearTheEndOfAShortLine",
                       line_with({{0, "08"}, {29, "3"}, {34, "24"}, {43, "23"}}),
                       {{8, 23}, {3}, {2400}}},
        // A '1' at node + 13 is stepped over; a reading there would count node 6 at 71.
        ConnectionCase{"NothingStartsAtNodePlus13",
                       line_with({{0, "08"}, {29, "3"}, {34, "24"}, {42, "1"}, {71, "6"}, {76, "96"}}),
                       {{8}, {3}, {2400}}},
        // The rate's own '2' starts nothing: a reading there would count node 4 at 63.
        ConnectionCase{
            "RateDigitsStartNoReading", line_with({{2, "08"}, {31, "3"}, {36, "24"}, {65, "4"}}), {{8}, {3}, {2400}}},
        // The hour neither at 0 nor at 2, and more digits after the rate: the date's '0' at
        // node + 14 starts a reading that counts hour 3, its node and rate places past the
        // end; the walk goes on past the end from there.
        ConnectionCase{"HourAt5ThenADateAfterTheRate",
                       line_with({{5, "14"}, {34, "3"}, {39, "96"}, {48, "03-01-93"}}),
                       {{14, 3}, {3}, {9600}}},
        ConnectionCase{"HourAt1ThenADateAfterTheRate",
                       line_with({{1, "21"}, {30, "6"}, {35, "24"}, {46, "12-21-90"}}),
                       {{21, 12}, {6}, {2400}}},
        // A later reading whose node stands in the text and whose rate does not.
        ConnectionCase{"LaterReadingWithItsRatePastTheEnd",
                       line_with({{1, "08"}, {30, "3"}, {35, "24"}, {44, "21"}, {73, "5"}, {75, "x"}}),
                       {{8, 21}, {3, 5}, {2400}}},
        // The newline read as the rate's second digit: '5' and the newline make 12.
        ConnectionCase{
            "RateDigitThenTheNewlineReadsTwelve", line_with({{2, "12"}, {31, "3"}, {36, "5"}}), {{12}, {3}, {1200}}},
        ConnectionCase{"OnlyTheNewline", "", {}},
        // Node and rate positions beyond the text read as 0 and count nothing.
        ConnectionCase{"ShortLineCountsItsHourOnly", "  12", {{12}, {}, {}}},
        ConnectionCase{"HourDigitLastCountsNothing", "  1", {}},
        // A NUL byte ends the text: what follows it is not part of the line.
        ConnectionCase{"NulEndsTheText",
                       line_with({{2, "12"}, {10, std::string_view("\0", 1)}, {31, "3"}, {36, "24"}}),
                       {{12}, {}, {}}}),
    [](const ::testing::TestParamInfo<ConnectionCase>& case_info) { return case_info.param.name; });

TEST(TimeScan, PositionsBeyondTheTextNeverShowAnEarlierLongerLine) {
    // The header line leaves a node digit and a rate code behind in the line buffer at the
    // very positions that the short connection line's reading looks at.
    const std::string header = line_with({{0, "CALLER # 5"}, {31, "3"}, {36, "24"}, {60, "X"}});
    const Scanned scanned = scan(dos_lines({header, "  12"}));
    EXPECT_EQ(scanned.tallies.totalCallers, 1);
    expect_time_counts(scanned.tallies, {{12}, {}, {}});
}

TEST(TimeScan, FedLinesReadOnlyTheirOwnText) {
    Tallies tallies;
    TimeScan time_scan(tallies);
    Line line;
    std::memset(line.buffer, '3', sizeof line.buffer);  // stale digits everywhere
    const std::string_view header = "CALLER #";
    std::memcpy(line.buffer, header.data(), header.size());
    line.length = static_cast<int>(header.size());
    time_scan.feed(line);
    EXPECT_TRUE(time_scan.inside_record());
    std::memcpy(line.buffer, "  22", 4);
    line.length = 4;
    time_scan.feed(line);
    EXPECT_FALSE(time_scan.inside_record());
    EXPECT_EQ(tallies.totalCallers, 1);
    expect_time_counts(tallies, {{22}, {}, {}});
}

// ---------------------------------------------------------------------------------------
// Records over whole logs.

struct LogCase {
    const char* name;
    std::string log;
    ScanResult result;
    int callers;
    Counts counts;
};

class Records : public ::testing::TestWithParam<LogCase> {};

TEST_P(Records, CountCallers) {
    const LogCase& c = GetParam();
    const Scanned scanned = scan(c.log);
    EXPECT_EQ(scanned.result, c.result);
    EXPECT_EQ(scanned.tallies.totalCallers, c.callers);
    expect_time_counts(scanned.tallies, c.counts);
}

const std::string call_13 = connection_line(13, 3, 2400);
const std::string call_22 = connection_line(22, 1, 9600);

INSTANTIATE_TEST_SUITE_P(
    TimeScan, Records,
    ::testing::Values(
        LogCase{"EmptyLog", "", ScanResult::ok, 0, {}},
        LogCase{"TwoRecords",
                dos_lines({"CALLER # 5  ALICE", call_13, "  other line 1200", "CALLER # 6  BOB", call_22}),
                ScanResult::ok,
                2,
                {{13, 22}, {3, 1}, {2400, 9600}}},
        LogCase{
            "LfOnlyLinesReadTheSame", "CALLER # 5  ALICE\n" + call_13 + "\n", ScanResult::ok, 1, {{13}, {3}, {2400}}},
        // The second header is the first one's connection line, and the line after it
        // is no connection line at all.
        LogCase{"TwoHeadersInARowCountOne", dos_lines({"CALLER # 5", "CALLER # 6", call_13}), ScanResult::ok, 1, {}},
        LogCase{"ThirdHeaderCountsAgain",
                dos_lines({"CALLER # 5", "CALLER # 6", "CALLER # 7", call_13}),
                ScanResult::ok,
                2,
                {{13}, {3}, {2400}}},
        LogCase{"MixedCaseHeaderNotCounted",
                dos_lines({"Caller # 5", "CALLER # 6", call_13}),
                ScanResult::ok,
                1,
                {{13}, {3}, {2400}}},
        LogCase{"LowerCaseHeaderNotCounted", dos_lines({"caller # 5", call_13}), ScanResult::ok, 0, {}},
        LogCase{"HeaderWithoutBlankNotCounted", dos_lines({"CALLER#5", call_13}), ScanResult::ok, 0, {}},
        LogCase{"IndentedHeaderNotCounted", dos_lines({" CALLER # 5", call_13}), ScanResult::ok, 0, {}},
        // A line of 79 characters and more arrives in pieces; a piece that begins with
        // CALLER # is a record header line.
        LogCase{"SecondPieceBeginsWithHeader",
                dos_lines({std::string(79, 'x') + "CALLER # 5", call_13}),
                ScanResult::ok,
                1,
                {{13}, {3}, {2400}}},
        LogCase{"HeaderOneCharacterInsideTheFirstPiece",
                dos_lines({std::string(78, 'x') + "CALLER # 5", call_13}),
                ScanResult::ok,
                0,
                {}},
        // The rest of a long header line is its connection line.
        LogCase{"LongHeaderLineIsItsOwnConnection",
                dos_lines({"CALLER # 5" + std::string(90, 'x'), call_13}),
                ScanResult::ok,
                1,
                {}},
        // A header of exactly 79 characters: its newline alone is the connection line.
        LogCase{"HeaderOf79CharactersThenNewlineOnly",
                dos_lines({"CALLER # 5" + std::string(69, 'x'), call_13}),
                ScanResult::ok,
                1,
                {}},
        // Only the first 79 characters of a long connection line are read as one.
        LogCase{"LongConnectionLineEndsAt79",
                dos_lines({"CALLER # 5", call_13 + std::string(79 - call_13.size(), ' ') + call_22}),
                ScanResult::ok,
                1,
                {{13}, {3}, {2400}}},
        LogCase{"EmptyConnectionLine", dos_lines({"CALLER # 5", ""}), ScanResult::ok, 1, {}},
        LogCase{"EndsWithHeader",
                dos_lines({"CALLER # 5", call_13, "CALLER # 6"}),
                ScanResult::ends_inside_record,
                2,
                {{13}, {3}, {2400}}},
        LogCase{"EndsWithHeaderWithoutNewline",
                dos_lines({"CALLER # 5", call_13}) + "CALLER # 6",
                ScanResult::ends_inside_record,
                2,
                {{13}, {3}, {2400}}},
        // A Ctrl-Z ends the text: the connection line after it is never read.
        LogCase{
            "CtrlZRightAfterHeader", "CALLER # 5\r\n\x1A" + call_13 + "\r\n", ScanResult::ends_inside_record, 1, {}},
        LogCase{"EndsWithTwoHeaders", dos_lines({"CALLER # 5", "CALLER # 6"}), ScanResult::ok, 1, {}}),
    [](const ::testing::TestParamInfo<LogCase>& case_info) { return case_info.param.name; });

TEST(ScanLog, AReadErrorIsNoEndOfRecord) {
    TempDir dir;
    dir.write("callers.log", dos_lines({"CALLER # 5", call_13}));
    UnreadableFiles files;
    CallersLog log(files);
    ASSERT_EQ(log.open(dir.file("callers.log").c_str()), OpenResult::ok);
    Tallies tallies;
    EXPECT_EQ(scan_log(log, tallies, all_scans), ScanResult::read_error);
    EXPECT_EQ(tallies.totalCallers, 0);
}

// ---------------------------------------------------------------------------------------
// Prefix-count scans.

struct PrefixCase {
    const char* name;
    std::string line;
    bool counts;
};

class AnsiLines : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(AnsiLines, AreEightBlanksThenANSI) {
    const PrefixCase& c = GetParam();
    const Scanned scanned = scan(dos_lines({c.line}));
    EXPECT_EQ(scanned.tallies.ansicount, c.counts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ScanLog, AnsiLines,
    ::testing::Values(PrefixCase{"AnsiColor", "        ANSI Color", true}, PrefixCase{"AnsiX", "        ANSIX", true},
                      PrefixCase{"AnsiAlone", "        ANSI", true}, PrefixCase{"SevenBlanks", "       ANSIX", false},
                      PrefixCase{"NineBlanks", "         ANSI", false}, PrefixCase{"LowerCase", "        ansi", false},
                      PrefixCase{"Tab", "\tANSI", false}, PrefixCase{"TooShort", "        ANS", false},
                      PrefixCase{"SecondPieceOfALongLine", std::string(79, 'x') + "        ANSI", true},
                      PrefixCase{"InsideTheFirstPiece", std::string(78, 'x') + "        ANSI", false}),
    [](const ::testing::TestParamInfo<PrefixCase>& case_info) { return case_info.param.name; });

TEST(ScanLog, AnsiLineWithoutNewlineAtTheEndCounts) {
    EXPECT_EQ(scan(dos_lines({"CALLER # 5", call_13}) + "        ANSI").tallies.ansicount, 1);
}

// The bulletin number stands at positions 21 and 22.
std::string bulletin_line(std::string_view number) {
    return "        Bulletin read" + std::string(number);
}

struct BulletinCase {
    const char* name;
    std::string line;
    int bulletin;  // -1: counted nowhere
};

class BulletinLines : public ::testing::TestWithParam<BulletinCase> {};

TEST_P(BulletinLines, CountTheNumberAt21And22) {
    const BulletinCase& c = GetParam();
    const Scanned scanned = scan(dos_lines({c.line}));
    std::array<int, 24> expected{};
    if (c.bulletin >= 0) {
        expected.at(static_cast<std::size_t>(c.bulletin)) = 1;
    }
    EXPECT_EQ(scanned.tallies.bull, expected);
    EXPECT_EQ(scanned.tallies.biggestbull, c.bulletin > 0 ? c.bulletin : 0);
}

INSTANTIATE_TEST_SUITE_P(ScanLog, BulletinLines,
                         ::testing::Values(BulletinCase{"TwoDigits", bulletin_line("07"), 7},
                                           BulletinCase{"BlankThenDigit", bulletin_line(" 7"), 7},
                                           BulletinCase{"DigitThenBlank", bulletin_line("7 "), 7},
                                           BulletinCase{"TwoBlanksReadZero", bulletin_line("  "), 0},
                                           BulletinCase{"ThirdDigitCutOff", bulletin_line("123"), 12},
                                           BulletinCase{"Highest", bulletin_line("23"), 23},
                                           BulletinCase{"PlusSign", bulletin_line("+7"), 7},
                                           BulletinCase{"TabThenDigit", bulletin_line("\t7"), 7},
                                           BulletinCase{"DigitThenLetter", bulletin_line("7x"), 7},
                                           BulletinCase{"NoDigitReadsZero", bulletin_line("x7"), 0},
                                           BulletinCase{"MinusZero", bulletin_line("-0"), 0},
                                           BulletinCase{"NegativeNotCounted", bulletin_line("-5"), -1},
                                           BulletinCase{"Beyond23NotCounted", bulletin_line("24"), -1},
                                           BulletinCase{"NinetyNineNotCounted", bulletin_line("99"), -1},
                                           // Positions beyond the text read as 0: an empty number, bulletin 0.
                                           BulletinCase{"LineTooShortReadsZero", "        Bulletin", 0},
                                           BulletinCase{"Bulletix", "        Bulletix  #   5", 5},
                                           BulletinCase{"LowerCaseIsNoBulletinLine", "        bulletin read07", -1},
                                           BulletinCase{"SevenBlanksIsNoBulletinLine", "       Bulletin read 07", -1}),
                         [](const ::testing::TestParamInfo<BulletinCase>& case_info) { return case_info.param.name; });

TEST(ScanLog, BiggestBulletinIsTheHighestCountedNumber) {
    const Scanned scanned = scan(dos_lines({bulletin_line("03"), bulletin_line("17"), bulletin_line("05"),
                                            bulletin_line("99"), bulletin_line("-5"), bulletin_line("17")}));
    std::array<int, 24> expected{};
    expected[3] = 1;
    expected[5] = 1;
    expected[17] = 2;
    EXPECT_EQ(scanned.tallies.bull, expected);
    EXPECT_EQ(scanned.tallies.biggestbull, 17);
}

TEST(ScanLog, BulletinNumberNeverComesFromAnEarlierLongerLine) {
    const Scanned scanned = scan(dos_lines({bulletin_line("19 and more text"), "        Bulletin"}));
    EXPECT_EQ(scanned.tallies.bull[19], 1);
    EXPECT_EQ(scanned.tallies.bull[0], 1);
}

// The door letter stands at position 22.
std::string door_line(std::string_view letter) {
    return "        Executed door " + std::string(letter);
}

class DoorLines : public ::testing::TestWithParam<BulletinCase> {};

TEST_P(DoorLines, CountTheLetterAtPosition22) {
    const BulletinCase& c = GetParam();
    const Scanned scanned = scan(dos_lines({c.line}));
    std::array<int, 26> expected{};
    if (c.bulletin >= 0) {
        expected.at(static_cast<std::size_t>(c.bulletin)) = 1;
    }
    EXPECT_EQ(scanned.tallies.doortally, expected);
}

INSTANTIATE_TEST_SUITE_P(
    ScanLog, DoorLines,
    ::testing::Values(BulletinCase{"KIsIndex10", door_line("K"), 10}, BulletinCase{"AIsIndex0", door_line("A"), 0},
                      BulletinCase{"ZIsIndex25", door_line("Z"), 25}, BulletinCase{"GCountsToo", door_line("G"), 6},
                      BulletinCase{"Executes", "        Executes door K", 10},
                      BulletinCase{"LowerCaseLetter", door_line("k"), -1}, BulletinCase{"At", door_line("@"), -1},
                      BulletinCase{"Bracket", door_line("["), -1}, BulletinCase{"Digit", door_line("5"), -1},
                      BulletinCase{"HighByte", door_line("\xCB"), -1},
                      BulletinCase{"LineTooShort", "        Executed", -1},
                      BulletinCase{"LowerCaseIsNoDoorLine", "        executed door K", -1}),
    [](const ::testing::TestParamInfo<BulletinCase>& case_info) { return case_info.param.name; });

// Lines before the first record and a prefix line taken as a connection line count as well.
const std::string mixed_log = dos_lines({
    "        ANSI Color",
    bulletin_line("07"),
    door_line("K"),
    "CALLER # 5",
    "        ANSI Color",  // the connection line of caller 5
    "CALLER # 6",
    call_13,
    bulletin_line("07"),
    door_line("K"),
    "        ANSI Color",
});

TEST(ScanLog, PrefixLinesCountWhereverTheyStand) {
    const Scanned scanned = scan(mixed_log);
    EXPECT_EQ(scanned.result, ScanResult::ok);
    EXPECT_EQ(scanned.tallies.totalCallers, 2);
    expect_time_counts(scanned.tallies, {{13}, {3}, {2400}});
    EXPECT_EQ(scanned.tallies.ansicount, 3);
    EXPECT_EQ(scanned.tallies.bull[7], 2);
    EXPECT_EQ(scanned.tallies.biggestbull, 7);
    EXPECT_EQ(scanned.tallies.doortally[10], 2);
}

TEST(ScanLog, ScansNotAskedForCountNothingButTheTimeScanAlwaysRuns) {
    struct Case {
        ScanSet scans;
        int ansi;
        int bulletin7;
        int door10;
    };
    for (const Case& c : {Case{{}, 0, 0, 0}, Case{{.ansi = true}, 3, 0, 0}, Case{{.bulletin = true}, 0, 2, 0},
                          Case{{.door = true}, 0, 0, 2}, Case{{.ansi = true, .door = true}, 3, 0, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.scans.ansi << c.scans.bulletin << c.scans.door);
        const Scanned scanned = scan(mixed_log, c.scans);
        EXPECT_EQ(scanned.tallies.totalCallers, 2);
        expect_time_counts(scanned.tallies, {{13}, {3}, {2400}});
        EXPECT_EQ(scanned.tallies.ansicount, c.ansi);
        EXPECT_EQ(scanned.tallies.bull[7], c.bulletin7);
        EXPECT_EQ(scanned.tallies.biggestbull, c.bulletin7 > 0 ? 7 : 0);
        EXPECT_EQ(scanned.tallies.doortally[10], c.door10);
    }
}

TEST(ScanLog, LogWithoutPrefixLinesCountsNone) {
    const Scanned scanned = scan(dos_lines({"CALLER # 5", call_13, "        Logged off"}));
    EXPECT_EQ(scanned.tallies.ansicount, 0);
    EXPECT_EQ(scanned.tallies.bull, (std::array<int, 24>{}));
    EXPECT_EQ(scanned.tallies.biggestbull, 0);
    EXPECT_EQ(scanned.tallies.doortally, (std::array<int, 26>{}));
}

}  // namespace
}  // namespace tambrix
