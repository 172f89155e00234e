// A whole run over any log bytes, in a file system in memory.
//
// Input: byte 0 chooses the run (bit 0 /T, bit 1 /G, bit 2 /B, bit 3 /D, bit 4 a /P header,
// bit 5 old bulletins present, bits 6-7 a failure: none, once with EIO, EIO from then on,
// once with EINTR), byte 1 the seam call that fails, byte 2 the most a read may deliver
// (0: no limit); with a header, byte 3 its length n and the n bytes after it its words,
// split at blanks; the rest is callers.log.
//
// Every bulletin written must be 80 bytes a row, CR LF in columns 79 and 80. A run with an
// injected failure must end with an error line that fits it, or succeed; each bulletin must
// then be the old one or the complete new one, sections in order, and nothing may be left
// behind: no temporary file, no open descriptor.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "memory_files.h"
#include "screen/capture.h"
#include "screen/display.h"
#include "screen/text_screen.h"

namespace {

using tambrix::fuzz::MemoryFiles;

struct Section {
    int bit;
    const char* argument;
    const char* name;
    int top;
    int bottom;
};

// In the order the run makes them.
constexpr std::array<Section, 4> sections = {{
    {0, "/T", "time.bul", 3, 22},
    {1, "/G", "general.bul", 3, 20},
    {2, "/B", "bullet.bul", 3, 22},
    {3, "/D", "door.bul", 3, 22},
}};

constexpr const char* directory = "/bbs";

constexpr std::array<std::string_view, 5> failure_lines = {
    "Error - Can't open CALLERS.LOG",  "Error - Can't read CALLERS.LOG",           "Error - Can't open output file",
    "Error - Can't write output file", "Error - CALLERS.LOG ends inside a record",
};

class NoWait final : public tambrix::Pause {
public:
    void one_second() override {}
};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_run: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

std::string path_of(const char* name) {
    return std::string(directory) + "/" + name;
}

std::string old_bulletin(const Section& section) {
    return std::string("old ") + section.name + "\r\n";
}

struct Outcome {
    int status = -1;
    tambrix::TextScreen screen;
    std::string errors;
    std::array<std::optional<std::string>, 4> bulletins;
    std::vector<std::string> names;
    bool refused_unlink = false;
};

Outcome run_once(std::uint8_t choice, const std::vector<std::string>& words, std::string_view log,
                 std::size_t read_limit, MemoryFiles::Failure failure, std::uint64_t failing_call, int error) {
    MemoryFiles files;
    files.make_directory(directory);
    files.put(path_of("callers.log"), std::string(log));
    if ((choice & 0x20) != 0) {
        for (const Section& section : sections) {
            files.put(path_of(section.name), old_bulletin(section));
        }
    }
    files.limit_reads(read_limit);
    files.fail_call(failing_call, failure, error);

    std::vector<std::string_view> arguments;
    for (const Section& section : sections) {
        if ((choice & (1 << section.bit)) != 0) {
            arguments.emplace_back(section.argument);
        }
    }
    if ((choice & 0x10) != 0) {
        arguments.emplace_back("/P");
        arguments.insert(arguments.end(), words.begin(), words.end());
    }

    Outcome outcome;
    tambrix::Display display;
    NoWait pause;
    std::ostringstream errors;
    tambrix::RunEnv env{.screen = outcome.screen,
                        .files = files,
                        .display = display,
                        .pause = pause,
                        .errors = errors,
                        .directory = directory};
    outcome.status = tambrix::run(arguments, env);
    outcome.errors = errors.str();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (const std::string* bytes = files.contents(path_of(sections[i].name))) {
            outcome.bulletins[i] = *bytes;
        }
    }
    outcome.names = files.names_in(directory);
    outcome.refused_unlink = files.refused_unlink();
    check(files.open_descriptors() == 0, "a descriptor was left open");
    return outcome;
}

bool is_known_name(const std::string& name) {
    if (name == "callers.log") {
        return true;
    }
    for (const Section& section : sections) {
        if (name == section.name) {
            return true;
        }
    }
    return false;
}

std::string trimmed_row(const tambrix::TextScreen& screen, int y) {
    std::string row(screen.row(y));
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

void check_bulletin_shape(const std::string& bytes, const Section& section) {
    const int band = section.bottom - section.top + 1;
    const auto rows = static_cast<std::size_t>(band);
    check(bytes.size() == 80 * rows, "a bulletin is not 80 bytes a row");
    for (std::size_t row = 0; row < rows; ++row) {
        check(bytes[80 * row + 78] == '\r' && bytes[80 * row + 79] == '\n', "a bulletin row does not end in CR LF");
    }
}

// The clean run: what the log alone makes of it.
void check_reference(std::uint8_t choice, const std::vector<std::string>& words, const Outcome& outcome) {
    const bool any_report = (choice & 0x0F) != 0;
    // No argument at all shows the usage screen; arguments without a report switch are refused.
    const int refused = (choice & 0x1F) == 0 ? 0 : 2;
    check(any_report ? (outcome.status == 0 || outcome.status == 1) : outcome.status == refused,
          "unexpected exit status");
    for (const std::string& name : outcome.names) {
        check(is_known_name(name), "a stray file was left in the directory");
    }
    if (outcome.status == 1) {
        // Nothing but the log's shape can stop a run that nothing fails.
        check(trimmed_row(outcome.screen, 24).starts_with(failure_lines[4]), "a clean run failed without its reason");
        check(outcome.errors == "tambrix: " + std::string(failure_lines[4]) + "\n", "error line not on stderr");
    } else if (outcome.status == 2) {
        check(outcome.errors.starts_with("tambrix: Bad command line parameters"), "a refusal without its reason");
    } else {
        check(outcome.errors.empty(), "a run that did not fail reported an error");
    }
    const Section* last = nullptr;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        const bool made = outcome.status == 0 && (choice & (1 << section.bit)) != 0;
        if (made) {
            check(outcome.bulletins[i].has_value(), "a bulletin asked for was not made");
            check_bulletin_shape(*outcome.bulletins[i], section);
            last = &section;
        } else if ((choice & 0x20) != 0) {
            check(outcome.bulletins[i] == old_bulletin(section), "a bulletin not made was changed");
        } else {
            check(!outcome.bulletins[i].has_value(), "a bulletin not asked for was made");
        }
    }
    // The general page has nothing but the header on its first row, from column 40 - hcount / 2.
    if (outcome.status == 0 && (choice & 0x02) != 0) {
        std::vector<std::string_view> header_arguments = {"/P"};
        header_arguments.insert(header_arguments.end(), words.begin(), words.end());
        const tambrix::Options options = tambrix::parse_command_line(header_arguments);
        const std::string_view header = options.header_text();
        if (header.find('\n') == std::string_view::npos) {
            std::string row(78, ' ');
            const auto column = static_cast<std::size_t>(40 - options.hcount / 2);
            row.replace(column - 1, std::min(header.size(), 79 - column), header.substr(0, 79 - column));
            check(outcome.bulletins[1]->compare(0, 78, row) == 0, "the header is not where it belongs");
        }
    }
    // The last page stays on the screen: its bulletin is what the screen shows.
    if (last != nullptr) {
        const std::size_t index = static_cast<std::size_t>(last - sections.data());
        check(*outcome.bulletins[index] == tambrix::capture_rows(outcome.screen, last->top, last->bottom),
              "the last bulletin differs from the screen");
    }
}

void check_failing(std::uint8_t choice, const Outcome& reference, const Outcome& outcome) {
    const bool any_report = (choice & 0x0F) != 0;
    if (outcome.status == 1) {
        // The message goes over whatever stood on row 24, which a header with line breaks
        // in it can have reached: the row starts with the message.
        const std::string row = trimmed_row(outcome.screen, 24);
        std::string_view said;
        for (std::string_view line : failure_lines) {
            said = row.starts_with(line) ? line : said;
        }
        check(!said.empty(), "a failed run does not say why on row 24");
        check(outcome.errors == "tambrix: " + std::string(said) + "\n", "the error line is not on stderr");
    } else {
        // Succeeding (or refusing the command line) is only right where the clean run did.
        check(outcome.status == reference.status, "a failure changed the outcome without saying so");
        check(outcome.status == 0 || !any_report, "unexpected exit status");
    }
    std::size_t temporaries = 0;
    for (const std::string& name : outcome.names) {
        if (!is_known_name(name)) {
            check(outcome.refused_unlink && name.starts_with("."), "a temporary file was left behind");
            ++temporaries;
        }
    }
    check(temporaries <= 1, "more than one temporary file left");

    // In section order: new ones, then at most one that may be either, then old ones.
    bool later_are_old = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        const std::optional<std::string> old =
            (choice & 0x20) != 0 ? std::optional<std::string>(old_bulletin(section)) : std::nullopt;
        const bool asked = (choice & (1 << section.bit)) != 0;
        const bool is_new = reference.status == 0 && asked && outcome.bulletins[i] == reference.bulletins[i];
        const bool is_old = outcome.bulletins[i] == old;
        check(is_new || is_old, "a bulletin is neither the old one nor the complete new one");
        if (!asked) {
            continue;
        }
        if (later_are_old) {
            check(is_old, "a later section wrote its bulletin after a failure");
        }
        if (outcome.status == 0) {
            check(is_new, "a run that succeeded left an old bulletin");
        } else if (!is_new) {
            later_are_old = true;
        }
    }
}

// Header words as a shell could pass them: no NUL, none taken for a switch.
std::vector<std::string> header_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\0') {
            words.push_back(std::move(word));
            word.clear();
        } else {
            word += word.empty() && c == '/' ? '\\' : c;
        }
    }
    words.push_back(std::move(word));
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::uint64_t failing_call = data[1] + std::uint64_t{1};
    const std::size_t read_limit = data[2];
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    std::vector<std::string> words;
    if ((choice & 0x10) != 0 && !rest.empty()) {
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
        words = header_words(rest.substr(1, length));
        rest.remove_prefix(1 + length);
    }
    const std::string_view log = rest;

    const Outcome reference = run_once(choice, words, log, read_limit, MemoryFiles::Failure::none, 0, 0);
    check_reference(choice, words, reference);

    const int mode = choice >> 6;
    if (mode == 0) {
        return 0;
    }
    const MemoryFiles::Failure failure = mode == 2 ? MemoryFiles::Failure::persistent : MemoryFiles::Failure::transient;
    const int error = mode == 3 ? EINTR : EIO;
    const Outcome failed = run_once(choice, words, log, read_limit, failure, failing_call, error);
    check_failing(choice, reference, failed);
    return 0;
}
