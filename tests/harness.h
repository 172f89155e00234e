#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "log/callers_log.h"
#include "no_pause.h"
#include "pass_tester.h"
#include "screen/text_screen.h"
#include "system/error.h"
#include "system/files.h"

namespace tambrix::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    void write(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] std::string read(std::string_view name) const;
    [[nodiscard]] bool exists(std::string_view name) const;
    // Names of the entries in the directory, sorted.
    [[nodiscard]] std::vector<std::string> entries() const;

private:
    std::string path_;
};

// The platform's own files, every call passed on; a test overrides what it changes.
// (Not MemoryFiles: for the tests that run on Windows too, where no POSIX call is made.)
class PlatformFiles : public Files {
public:
    using Files::open_to_read;
    using Files::replace;

    PlatformFiles() : files_(platform_files()) {}
    OpenedFolder open_folder(FolderId from, const std::string& path) override {
        return files_->open_folder(from, path);
    }
    void close_folder(FolderId folder) override { files_->close_folder(folder); }
    OpenedFile open_to_read(FolderId folder, const std::string& name) override {
        return files_->open_to_read(folder, name);
    }
    ReadResult read_at(FileId file, char* data, std::size_t size, std::int64_t offset) override {
        return files_->read_at(file, data, size, offset);
    }
    void close_file(FileId file) override { files_->close_file(file); }
    std::optional<FileIdentity> identity_of_standard(int stream) override {
        return files_->identity_of_standard(stream);
    }
    LookUp look_up(FolderId folder, const std::string& name) override { return files_->look_up(folder, name); }
    Replacement replace(FolderId folder, const std::string& name, std::string_view bytes,
                        std::span<const FileIdentity> keep) override {
        return files_->replace(folder, name, bytes, keep);
    }
    Replacement stream(FolderId folder, const std::string& name, std::string_view bytes) override {
        return files_->stream(folder, name, bytes);
    }
    std::vector<std::string> names_in_folder(FolderId folder) override { return files_->names_in_folder(folder); }

private:
    std::unique_ptr<Files> files_;
};

// What the platform says of a read the disk could not do: EIO, ERROR_READ_FAULT.
SystemError read_fault();
// And of a write that found the disk full: ENOSPC, ERROR_DISK_FULL.
SystemError disk_full();

// The system's own words, as the error lines quote them, for a name that is not there and
// for a folder where a file should be.
std::string no_such_file_reason();
std::string is_a_folder_reason();
// And for a name longer than a folder's names may be.
std::string name_too_long_reason();

// The platform's files, but every read of an open file fails with read_fault().
// (Not MemoryFiles: the tests that use it run on Windows too, where no POSIX call is made.)
class UnreadableFiles final : public PlatformFiles {
public:
    ReadResult read_at(FileId /*file*/, char* /*data*/, std::size_t /*size*/, std::int64_t /*offset*/) override {
        return {.count = 0, .failed = true, .error = read_fault()};
    }
};

// Counts the visible steps the run showed.
class RecordingDisplay final : public Display {
public:
    void show(const TextScreen& screen) override { shown.push_back(screen_text(screen)); }
    void finish(const TextScreen& /*screen*/) override { ++finished; }
    static std::string screen_text(const TextScreen& screen);
    std::vector<std::string> shown;  // the 25 rows joined by '\n', at each visible step
    int finished = 0;
};

struct RunOutcome {
    int status = -1;
    TextScreen screen;
    std::string errors;  // what went to standard error
    std::string out;     // what went to standard output besides the display
    std::vector<std::string> shown;
    int pauses = 0;
};

// Runs the whole program in-process in `dir`, with the given arguments (after the name).
RunOutcome run_in(const TempDir& dir, const std::vector<std::string>& arguments);
RunOutcome run_in(const TempDir& dir, const std::vector<std::string>& arguments, Files& files);
// The same in the folder `directory` of `files` (a file system in memory: "/bbs").
RunOutcome run_in(const std::string& directory, const std::vector<std::string>& arguments, Files& files);

// Row y (1 to 25) of the screen as its 80 raw bytes.
std::string row_of(const TextScreen& screen, int y);
// Columns x to x + length - 1 of row y.
std::string cells(const TextScreen& screen, int x, int y, int length);

// A log made of lines, each ended by CR LF.
std::string dos_lines(const std::vector<std::string>& lines);

// Two records, one ANSI caller, a bulletin read and a door run: enough for every page.
std::string small_log();

// The line search every run of the program in a test is given: TAMBRIX_TEST_LINE_SEARCH in
// the tests' environment ("portable" or "wide"), which CI sets for a second run of the suites
// that run the program, or none for the program's own choice. In-process it is the run's
// RunEnv::line_search, and the binary gets it as --line-search.
std::optional<LineSearch> forced_line_search();
// The search a run of the program uses, forced or not.
LineSearch tested_line_search();
// The binary with the arguments that force that search, for a command line: its name first.
std::vector<std::string> binary_command();
// A command line that runs the binary: `before` (a program that starts it), the binary as
// binary_command() gives it, then `arguments`.
std::vector<std::string> command_line(std::vector<std::string> before, const std::vector<std::string>& arguments);
// sh -c `script`, with the binary as "$0" and the arguments that force the line search as
// "$@": the script says where they go ("exec \"$0\" \"$@\" /T").
std::vector<std::string> in_shell(const std::string& script);

// line_searches(), every way of finding line ends that runs here, is in pass_tester.h.
const char* name_of(LineSearch search);

// A failing case of a table is named by its name, not by its bytes. Bring it into the
// namespace of the case type with a using-declaration so that the test framework finds it.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A connection line with the fields where the reader expects them: hour at position 2,
// date at 9 to 16, node digit at 31, rate from 36.
std::string connection_line(int hour, int node, int rate, std::string_view date = "03-15-93");

// A record header line and its connection line, each ended by CR LF, and nothing else.
std::string bare_record(int number, std::string_view date, std::string_view header = "CALLER #");

// A record as a board writes one, its activity drawn from its number: ANSI graphics for an
// even one, a bulletin for every third, a door for every fourth; DOS lines.
std::string busy_record(int number, std::string_view date);

// examples/callers.log: what a board's real history looks like, 148,512 bytes of it.
std::string example_log();

// Three records that use every rate the time page leaves out, node digits 0 and 7, the first
// and last hour, the last bulletin and door slots, and the doors G and Q that no page shows.
std::string every_figure_log();

// Runs the real binary in `dir` with the given arguments; standard output and error are
// captured. A one-second pause is part of every such run.
struct ProcessOutcome {
    int status = -1;
    std::string out;
    std::string err;
};
ProcessOutcome run_binary(const TempDir& dir, const std::vector<std::string>& arguments);

// All lines a CallersLog delivers from the start, as strings.
std::vector<std::string> read_all_lines(CallersLog& log);

}  // namespace tambrix::test
