// The line reader and the date searches over any bytes, against a plain model of the rules.
//
// Input: byte 0 the reader's block size (its value + 1, or the usual size for 0xFF), byte 1
// the most a read may deliver (bits 0-6, 0: no limit) and the way line ends are found (bit
// 7: the wide way where the processor has it, else the portable one), byte 2 what else
// happens (bit 0: the end of the text is asked for before any read; bits 1-7, when not 0:
// the log is cut to byte 3 / 256 of its size right before that read), byte 3 otherwise the
// size of a batch of lines and the scans of one pass; the rest is callers.log.
//
// Lines must be what the model says, one at a time or in batches: at most 79 characters, no
// CR, nothing at or after the first Ctrl-Z, a read finding nothing leaves the buffer alone,
// and a remembered position reads the same line again. A pass over the log must count exactly
// what the rules count fed those lines one by one, under every way of finding line ends,
// every block size and windows drawn from the log's dates (tests/pass_tester.h). The start
// date must be in range and both dates as the model finds them. A log cut while it is read
// must end cleanly, within what it held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/callers_log.h"
#include "memory_files.h"
#include "pass_tester.h"
#include "reader_internals.h"
#include "scan/dates.h"
#include "scan/rules.h"
#include "scan/scans.h"

namespace {

using tambrix::CallersLog;
using tambrix::DateRange;
using tambrix::Line;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_reader: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

// One read as the rules describe it: the bytes stored (CR dropped, up to 79 or the newline)
// and where the next read starts.
struct Piece {
    std::string stored;
    std::size_t next = 0;
};

std::vector<Piece> model_pieces(std::string_view text, std::size_t from) {
    std::vector<Piece> pieces;
    std::size_t at = from;
    while (at < text.size()) {
        Piece piece;
        while (at < text.size() && piece.stored.size() < 79) {
            const char c = text[at++];
            if (c == '\r') {
                continue;
            }
            piece.stored += c;
            if (c == '\n') {
                break;
            }
        }
        piece.next = at;
        // A read that met only carriage returns before the end found no character.
        if (!piece.stored.empty()) {
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

// What a test of a line sees: its text up to the first NUL.
std::string_view text_of(const Piece& piece) {
    return std::string_view(piece.stored).substr(0, std::strlen(piece.stored.c_str()));
}

void check_line(const Line& line, const Piece& piece) {
    check(std::memcmp(line.buffer, piece.stored.data(), piece.stored.size()) == 0, "the line read differs");
    check(line.buffer[piece.stored.size()] == '\0', "the line has no terminating zero");
    check(line.text() == text_of(piece), "the line's length differs");
}

int model_two_digits(std::string_view text, std::size_t p) {
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<signed char>(text[i]) : 0; };
    return 10 * (at(p) - '0') + (at(p + 1) - '0');
}

bool model_date(std::string_view text, int& month, int& day, int& year) {
    const auto d = text.find('-');
    if (d == std::string_view::npos || d < 2 || d + 5 >= text.size()) {
        return false;
    }
    month = model_two_digits(text, d - 2);
    day = model_two_digits(text, d + 1);
    year = model_two_digits(text, d + 4);
    return true;
}

bool model_header_any_case(std::string_view text) {
    constexpr std::string_view header = "CALLER #";
    if (text.size() < header.size()) {
        return false;
    }
    for (std::size_t i = 0; i < header.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != header[i]) {
            return false;
        }
    }
    return true;
}

DateRange model_dates(std::string_view text) {
    DateRange dates;
    const std::vector<Piece> from_start = model_pieces(text, 0);
    for (std::size_t i = 0; i < from_start.size(); ++i) {
        if (!text_of(from_start[i]).starts_with("CALLER")) {
            continue;
        }
        int month = 0;
        int day = 0;
        int year = 0;
        if (i + 1 < from_start.size() && model_date(text_of(from_start[i + 1]), month, day, year)) {
            dates.bmonth = month >= 1 && month <= 12 ? month : 1;
            dates.bday = day >= 1 && day <= 31 ? day : 1;
            dates.byear = year >= 90 && year <= 99 ? year : 80;
        }
        break;
    }
    dates.emonth = dates.bmonth;
    dates.eday = dates.bday;
    dates.eyear = dates.byear;
    for (std::size_t window = 2000;; window *= 2) {
        const std::size_t start = text.size() > window ? text.size() - window : 0;
        const std::vector<Piece> pieces = model_pieces(text, start);
        for (std::size_t i = pieces.size(); i-- > 1;) {
            if (model_header_any_case(text_of(pieces[i - 1]))) {
                int month = 0;
                int day = 0;
                int year = 0;
                if (model_date(text_of(pieces[i]), month, day, year)) {
                    dates.emonth = month;
                    dates.eday = day;
                    dates.eyear = year;
                }
                return dates;
            }
        }
        if (start == 0) {
            return dates;
        }
    }
}

bool same_dates(const DateRange& a, const DateRange& b) {
    return a.bmonth == b.bmonth && a.bday == b.bday && a.byear == b.byear && a.emonth == b.emonth && a.eday == b.eday &&
           a.eyear == b.eyear;
}

void check_start_date_in_range(const DateRange& dates) {
    check(dates.bmonth >= 1 && dates.bmonth <= 12, "start month out of range");
    check(dates.bday >= 1 && dates.bday <= 31, "start day out of range");
    check((dates.byear >= 90 && dates.byear <= 99) || dates.byear == 80, "start year out of range");
}

// The log as it stands throughout: every read and every date as the model says.
// The line a read of `piece` puts into the buffer.
Line line_of(const Piece& piece) {
    Line line;
    std::memcpy(line.buffer, piece.stored.data(), piece.stored.size());
    line.buffer[piece.stored.size()] = '\0';
    line.length = static_cast<int>(text_of(piece).size());
    return line;
}

// The one pass over the log against the rules fed the modelled lines one at a time.
void check_scan(CallersLog& log, const std::vector<Line>& lines, tambrix::ScanSet scans) {
    const std::optional<std::string> differs =
        tambrix::test::pass_against_rules(log, lines, {.scans = scans, .start = {}, .windows = {}}, std::nullopt);
    if (differs) {
        fault(differs->c_str());
    }
}

// Windows that cut through the log: bounds drawn from the dates its own lines hold (`pick`
// chooses which), each bound alone and both; a log with no date gets a window all the same.
std::vector<std::optional<tambrix::DateWindow>> windows_of(const std::vector<Line>& lines, unsigned pick) {
    std::vector<tambrix::WindowDate> dates;
    for (const Line& line : lines) {
        if (const std::optional<tambrix::WindowDate> date = tambrix::record_date(line)) {
            dates.push_back(*date);
        }
    }
    if (dates.empty()) {
        dates.push_back(tambrix::WindowDate{2000, 1, 1});
    }
    tambrix::WindowDate since = dates[pick % dates.size()];
    tambrix::WindowDate until = dates[(pick / 7) % dates.size()];
    if (tambrix::day_key(since) > tambrix::day_key(until)) {
        std::swap(since, until);
    }
    return {std::nullopt, tambrix::DateWindow{since, until}, tambrix::DateWindow{since, std::nullopt},
            tambrix::DateWindow{std::nullopt, until}};
}

// Passes over the log under every search, every block size (the input's among them) and,
// with every scan, every window, each against the rules fed the modelled lines.
void check_every_pass(tambrix::Files& files, const std::vector<Line>& lines, tambrix::ScanSet scans,
                      std::size_t block_size, unsigned pick) {
    std::vector<std::size_t> block_sizes = tambrix::test::every_block_size();
    if (std::find(block_sizes.begin(), block_sizes.end(), block_size) == block_sizes.end()) {
        block_sizes.push_back(block_size);
    }
    const tambrix::test::PassWays chosen{.scans = scans, .block_sizes = block_sizes};
    const tambrix::test::PassWays windowed{.windows = windows_of(lines, pick), .block_sizes = block_sizes};
    for (const tambrix::test::PassWays& ways : {chosen, windowed}) {
        if (const std::optional<std::string> differs =
                tambrix::test::pass_against_rules(files, "callers.log", lines, ways)) {
            fault(differs->c_str());
        }
    }
}

void check_steady(tambrix::Files& files, CallersLog& log, std::size_t block_size, std::string_view bytes,
                  bool end_first, std::size_t batch, tambrix::ScanSet scans) {
    const std::string_view text = bytes.substr(0, bytes.find(CallersLog::ctrl_z));
    if (end_first) {
        check(log.text_end() == static_cast<std::int64_t>(text.size()), "wrong end of text");
    }
    const std::vector<Piece> pieces = model_pieces(text, 0);
    std::vector<std::int64_t> positions;
    Line line;
    for (const Piece& piece : pieces) {
        check(log.read_line(line), "a line is missing");
        check_line(line, piece);
        positions.push_back(log.tell());
        check(positions.back() > 0 && positions.back() <= static_cast<std::int64_t>(text.size()),
              "the position after a line is outside the text");
    }
    std::memset(line.buffer, 0x5A, sizeof line.buffer);
    line.length = 7;
    const Line before = line;
    check(!log.read_line(line), "a line after the end of the text");
    check(std::memcmp(line.buffer, before.buffer, sizeof line.buffer) == 0 && line.length == 7,
          "a read that found nothing changed the buffer");
    check(tambrix::ReaderInternals::eof(log), "no end-of-file state at the end");
    check(log.text_end() == static_cast<std::int64_t>(text.size()), "wrong end of text");

    // A remembered position reads on exactly as the first time, wherever it falls.
    for (std::size_t k = 0; k < positions.size() && k < 8; ++k) {
        const std::size_t index = (k * 7919) % positions.size();
        log.seek(positions[index]);
        check(!tambrix::ReaderInternals::eof(log), "a repositioning kept the end-of-file state");
        if (index + 1 == pieces.size()) {
            check(!log.read_line(line), "a line after the end of the text");
        } else {
            check(log.read_line(line), "a line is missing after a seek");
            check_line(line, pieces[index + 1]);
        }
    }

    // In batches, the same lines.
    log.rewind();
    std::vector<Line> lines(batch);
    std::size_t next = 0;
    for (;;) {
        const std::size_t got = tambrix::test::read_lines(log, lines);
        check(got <= batch, "a batch longer than asked for");
        for (std::size_t i = 0; i < got; ++i) {
            check(next < pieces.size(), "a line after the end of the text in a batch");
            check_line(lines[i], pieces[next++]);
        }
        if (got < batch) {
            break;
        }
    }
    check(next == pieces.size(), "a batch read ended early");
    check(tambrix::ReaderInternals::eof(log), "no end-of-file state after the last batch");

    std::vector<Line> modelled;
    modelled.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        modelled.push_back(line_of(piece));
    }
    // The log read and sought above, passed over as a fresh one would be; then fresh ones.
    check_scan(log, modelled, scans);
    check_every_pass(files, modelled, scans, block_size, static_cast<unsigned>(batch * 31 + bytes.size()));

    DateRange dates;
    tambrix::get_start_date(log, dates);
    check_start_date_in_range(dates);
    tambrix::get_end_date(log, dates);
    check(same_dates(dates, model_dates(text)), "dates differ from the model");
    check(!log.failed(), "a read failed");
}

void check_delivered(const Line& line) {
    check(line.length >= 0 && line.length <= 79, "a line longer than 79");
    for (int i = 0; i < line.length; ++i) {
        check(line.buffer[i] != '\r' && line.buffer[i] != CallersLog::ctrl_z, "CR or Ctrl-Z delivered");
    }
}

// The log cut while it is read: the reads end, nothing delivered was not in the log.
void check_shrinking(CallersLog& log, std::string_view bytes, bool end_first, std::size_t batch) {
    if (end_first) {
        check(log.text_end() <= static_cast<std::int64_t>(bytes.size()), "end of text past the log");
    }
    std::size_t delivered = 0;
    std::size_t reads = 0;
    if (batch == 1) {
        Line line;
        for (; log.read_line(line); ++reads) {
            check_delivered(line);
            delivered += static_cast<std::size_t>(line.length);
        }
    } else {
        std::vector<Line> lines(batch);
        for (std::size_t got = batch; got == batch;) {
            got = tambrix::test::read_lines(log, lines);
            check(got <= batch, "a batch longer than asked for");
            for (std::size_t i = 0; i < got; ++i, ++reads) {
                check_delivered(lines[i]);
                delivered += static_cast<std::size_t>(lines[i].length);
            }
        }
    }
    check(reads <= bytes.size(), "more lines than bytes");
    check(delivered <= bytes.size(), "more delivered than the log held");
    check(tambrix::ReaderInternals::eof(log), "no end-of-file state at the end");
    tambrix::Tallies tallies;
    static_cast<void>(tambrix::scan_log(log, tallies, tambrix::ScanSet{.ansi = true, .bulletin = true, .door = true}));
    check(tallies.totalCallers <= static_cast<int>(bytes.size()), "more callers than bytes");
    DateRange dates;
    tambrix::get_start_date(log, dates);
    check_start_date_in_range(dates);
    tambrix::get_end_date(log, dates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    // Small blocks put their edges everywhere; the usual size lets long runs of lines fit one.
    const std::size_t block_size = data[0] == 0xFF ? CallersLog::default_block_size : std::size_t{data[0]} + 1;
    const std::size_t read_limit = data[1] & 0x7FU;
    const tambrix::LineSearch search =
        (data[1] & 0x80U) != 0 ? tambrix::LineSearch::wide : tambrix::LineSearch::portable;
    const bool end_first = (data[2] & 1) != 0;
    const unsigned shrink_read = data[2] >> 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

    tambrix::test::MemoryFiles files;
    files.put("callers.log", std::string(bytes));
    files.limit_reads(read_limit);
    if (shrink_read != 0) {
        files.shrink_at_read(shrink_read, "callers.log", bytes.size() * data[3] / 256);
    }
    {
        CallersLog log(files, block_size, search);
        check(log.open("callers.log") == tambrix::OpenResult::ok, "the log did not open");
        if (shrink_read == 0) {
            const std::size_t batch = 1 + data[3] % 80;
            const tambrix::ScanSet scans{
                .ansi = (data[3] & 0x40) != 0, .bulletin = (data[3] & 0x80) != 0, .door = (data[3] & 0x20) != 0};
            check_steady(files, log, block_size, bytes, end_first, batch, scans);
        } else {
            check_shrinking(log, bytes, end_first, data[0] % 3 == 0 ? 1 : 1 + data[0] % 70);
        }
    }
    check(files.open_descriptors() == 0, "the log was left open");
    return 0;
}
