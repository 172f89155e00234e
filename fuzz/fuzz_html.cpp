// The web page over any header words, counts, dates and bulletin bytes.
//
// The page must parse as HTML5 without a single repair, stay under 100 KB, hold no control
// character, and have exactly the elements and attributes of a page with plain header words:
// whatever the words hold, they come back as the heading's text and make no element or
// attribute. The first bytes choose the counts, the dates and the bulletins' bytes; the rest,
// up to 79 bytes as the command line keeps them, are the header words.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "driver/tallies_html.h"
#include "html_document.h"
#include "screen/cp437.h"

namespace {

using tambrix::test::elements;
using tambrix::test::HtmlDocument;
using tambrix::test::shape;
using tambrix::test::text_of;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_html: %s\n", what);
        std::abort();
    }
}

template <typename Table>
void fill(FuzzedDataProvider& data, Table& table) {
    for (auto& count : table) {
        // Mostly small, sometimes the widest: both ends of the bars' arithmetic.
        count = data.ConsumeBool() ? data.ConsumeIntegral<std::uint64_t>() : data.ConsumeIntegralInRange(0, 99);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    tambrix::ExactTallies tallies;
    tallies.totalCallers = data.ConsumeIntegral<std::uint64_t>();
    tallies.ansicount = data.ConsumeIntegral<std::uint64_t>();
    fill(data, tallies.timetally);
    fill(data, tallies.nodetally);
    fill(data, tallies.baudtally);
    fill(data, tallies.bull);
    fill(data, tallies.doortally);
    // Days as --since reads them, in date order, any day a record can have (31 February
    // too), over at most the century the two-digit years can name.
    std::vector<tambrix::DayTally> days;
    for (int n = data.ConsumeIntegralInRange(0, 40); n > 0; --n) {
        const tambrix::WindowDate date{data.ConsumeIntegralInRange(1980, 2079), data.ConsumeIntegralInRange(1, 12),
                                       data.ConsumeIntegralInRange(1, 31)};
        if (days.empty() || tambrix::day_key(days.back().date) < tambrix::day_key(date)) {
            days.push_back({date, {}});
            days.back().tallies.totalCallers = data.ConsumeIntegral<std::uint64_t>();
        }
    }
    tambrix::DateWindow window;
    if (data.ConsumeBool()) {
        window.since = tambrix::WindowDate{data.ConsumeIntegralInRange(1980, 2079), data.ConsumeIntegralInRange(1, 12),
                                           data.ConsumeIntegralInRange(1, 28)};
    }
    if (data.ConsumeBool()) {
        window.until = tambrix::WindowDate{data.ConsumeIntegralInRange(1980, 2079), data.ConsumeIntegralInRange(1, 12),
                                           data.ConsumeIntegralInRange(1, 28)};
    }
    const std::uint64_t undated = data.ConsumeIntegral<std::uint64_t>();
    std::vector<std::string> bulletin_bytes;
    for (int n = data.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        bulletin_bytes.push_back(data.ConsumeRandomLengthString(1600));
    }
    const char* names[] = {"time.bul", "general.bul", "bullet.bul", "door.bul"};
    std::vector<tambrix::WrittenBulletin> bulletins;
    for (std::size_t i = 0; i < bulletin_bytes.size(); ++i) {
        bulletins.push_back({names[i], bulletin_bytes[i]});
    }
    std::string header = data.ConsumeRemainingBytesAsString();
    // The command line keeps 79 bytes and stops at a NUL.
    header = header.substr(0, std::min<std::size_t>(79, header.find('\0')));

    const auto page = [&](std::string_view words) {
        return tambrix::tallies_html({.tallies = tallies,
                                      .days = days,
                                      .window = window,
                                      .undated = undated,
                                      .header = words,
                                      .bulletins = bulletins});
    };
    const std::string html = page(header);
    check(html.size() < 100 * 1000, "the page is 100 KB or more");
    for (const char c : html) {
        check(static_cast<unsigned char>(c) >= 0x20 || c == '\n', "a control character in the page");
    }
    const HtmlDocument document(html);
    check(document.errors() == 0, "the parser had to repair the page");
    // The header words change no element: the page of the same figures under plain ones has
    // the same shape.
    const HtmlDocument plain(page("Board"));
    check(shape(document.root()) == shape(plain.root()), "the header words made an element or an attribute");

    const std::size_t first = header.find_first_not_of(' ');
    std::string expected = "Caller statistics";
    if (first != std::string::npos) {
        expected.clear();
        for (const char c : header.substr(first, header.find_last_not_of(' ') - first + 1)) {
            expected += tambrix::cp437_to_utf8(static_cast<unsigned char>(c));
        }
    }
    const std::vector<const GumboNode*> headings = elements(document.root(), "h1");
    check(headings.size() == 1 && text_of(headings.front()) == expected, "the heading is not the header words");
    return 0;
}
