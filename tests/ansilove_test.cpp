// The colour twins as a second reader sees them: Debian's ansilove shows each one's SAUCE
// record and renders it, in the code page 437 font, to a picture the size of its 80 columns
// and its lines. The picture's bytes depend on the library versions; its size does not.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness.h"

namespace tambrix::test {
namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A PNG's size, from its header chunk; none for what is no PNG.
Picture png_size(const std::string& png) {
    const std::string signature = "\x89PNG\r\n\x1A\n";
    if (png.size() < 24 || png.compare(0, signature.size(), signature) != 0 || png.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    const auto big_endian = [&png](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8U | static_cast<unsigned char>(png[at + i]);
        }
        return value;
    };
    return {big_endian(16), big_endian(20)};
}

Finished ansilove(const TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ansilove");
    return run_child(dir.path(), Launch::program(arguments));
}

struct Twin {
    const char* name;
    unsigned lines;
};
const Twin twins[] = {{"general.ans", 18}, {"time.ans", 20}, {"bullet.ans", 20}, {"door.ans", 20}};

TEST(Ansilove, ReadsEachTwinsRecordAndRendersItAtEightyColumnsAndItsLines) {
    TempDir dir;
    dir.write("callers.log", file_bytes(TAMBRIX_SOURCE_DIR "/examples/callers.log"));
    const ProcessOutcome run =
        run_binary(dir, {"-q", "--ansi", "--sauce", "/G", "/T", "/B", "/D", "/P", "The", "Glimmerdowns", "BBS"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const Twin& twin : twins) {
        const Finished sauce = ansilove(dir, {"-s", twin.name});
        ASSERT_EQ(sauce.status, 0) << "ansilove (Debian's package; scripts/install-deps.sh test): " << sauce.err;
        for (const std::string line : {"Id: SAUCE v00", "Title: The Glimmerdowns BBS               ", "Date: 19930321",
                                       "Datatype: 1", "Filetype: 1", "Tinfo1: 80"}) {
            EXPECT_NE(sauce.out.find(line + "\n"), std::string::npos) << twin.name << ": " << line << "\n" << sauce.out;
        }
        EXPECT_NE(sauce.out.find("Tinfo2: " + std::to_string(twin.lines) + "\n"), std::string::npos)
            << twin.name << "\n"
            << sauce.out;

        // Eight by sixteen pixels a character, with the record's width and without it.
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-S"}}) {
            std::vector<std::string> arguments = options;
            const std::string picture = std::string(twin.name) + ".png";
            arguments.insert(arguments.end(), {"-f", "80x25", "-o", picture, twin.name});
            const Finished render = ansilove(dir, arguments);
            ASSERT_EQ(render.status, 0) << render.err;
            const Picture size = png_size(dir.read(picture));
            EXPECT_EQ(size.width, 80U * 8) << twin.name << (options.empty() ? "" : " -S");
            EXPECT_EQ(size.height, twin.lines * 16) << twin.name << (options.empty() ? "" : " -S");
        }
    }
}

}  // namespace
}  // namespace tambrix::test
