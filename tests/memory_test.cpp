// However long the log, the program's memory stays flat: a board's log of years must not
// need more than a small machine has.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "harness.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMBRIX_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAMBRIX_UNDER_ASAN 1
#endif

namespace tambrix::test {
namespace {

constexpr long limit_kib = 16 * 1024;
constexpr std::size_t log_bytes = std::size_t{200} << 20;

// One mebibyte or a little more of whole records, each with every kind of line.
std::string chunk_of_records(int& records) {
    std::string chunk;
    records = 0;
    while (chunk.size() < (std::size_t{1} << 20)) {
        chunk += dos_lines({"CALLER # " + std::to_string(records) + "  SOME CALLER from SPRINGFIELD, IL",
                            connection_line(records % 24, 1 + records % 6, 9600, "03-15-93"), "        ANSI graphics",
                            "        Bulletin no. " + std::to_string(1 + records % 20) + " read",
                            std::string("        Executed door ") + static_cast<char>('A' + records % 26) + " (X)",
                            "        Logged off at 12:00"});
        ++records;
    }
    return chunk;
}

// The count in the "Callers logged onto the board" row of the general bulletin.
long callers_in(const std::string& general) {
    const std::size_t text = general.find(" Callers logged onto the board");
    if (text == std::string::npos) {
        return -1;
    }
    std::size_t start = text;
    while (start > 0 && general[start - 1] >= '0' && general[start - 1] <= '9') {
        --start;
    }
    return std::stol(general.substr(start, text - start));
}

TEST(Memory, PeakResidentSizeStaysUnder16MiBOverA200MBLog) {
#ifdef TAMBRIX_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory makes resident sizes incomparable";
#endif
    const TempDir dir;
    int records_per_chunk = 0;
    const std::string chunk = chunk_of_records(records_per_chunk);
    const std::size_t chunks = (log_bytes + chunk.size() - 1) / chunk.size();
    {
        const int fd = ::open(dir.file("callers.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (std::size_t i = 0; i < chunks; ++i) {
            ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        }
        ::close(fd);
    }

    const Finished run = run_child(dir.path(), Launch({"/T", "/G", "/B", "/D", "/P", "Big", "Board"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole log was read, not a part of it.
    EXPECT_EQ(callers_in(dir.read("general.bul")), static_cast<long>(chunks) * records_per_chunk);
    RecordProperty("max_rss_kib", std::to_string(run.max_rss_kib));
    EXPECT_GT(run.max_rss_kib, 0);
    EXPECT_LT(run.max_rss_kib, limit_kib) << "peak resident size " << run.max_rss_kib << " KiB";
}

}  // namespace
}  // namespace tambrix::test
