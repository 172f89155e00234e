#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_ends.h"
#include "system/files.h"

namespace tambrix {

// The line most recently read from the log: at most 79 characters, the newline included
// when it fits, then a terminating zero. Positions at or beyond the end of the text read as
// 0, so no test of a fixed position can see outside the line or a stale earlier one. A read
// leaves the bytes of `buffer` after the terminating zero unspecified.
struct Line {
    static constexpr int capacity = 80;

    char buffer[capacity] = {};
    int length = 0;

    [[nodiscard]] signed char at(int i) const {
        assert(length >= 0 && length < capacity);
        return i >= 0 && i < length ? static_cast<signed char>(buffer[i]) : 0;
    }
    [[nodiscard]] std::string_view text() const { return {buffer, static_cast<std::size_t>(length)}; }
    [[nodiscard]] bool starts_with(std::string_view prefix) const { return text().starts_with(prefix); }
};

// A plain line (text ended by LF or CR LF, no NUL, at most 79 stored characters) where it
// lies in the reader's block, for a pass that tests lines without copying them. It reads
// exactly as the Line a read would deliver: the stored text is data[0, length), the newline
// is at length - 1 whatever the file holds there (the LF, or the CR of CR LF), and positions
// at or beyond the end read as 0. The 80 bytes from data on can always be loaded, so a test
// of the first characters may load them whole and compare only what the length allows.
// Valid until the reader next reads a block.
struct PlainLine {
    const char* data = nullptr;
    int length = 0;

    [[nodiscard]] signed char at(int i) const {
        // One unsigned compare keeps out negative positions and those past the end alike.
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(length)) {
            return 0;
        }
        return i == length - 1 ? static_cast<signed char>('\n') : static_cast<signed char>(data[i]);
    }
};

// A run of plain lines, one after the other where they lie in the reader's block, each with
// no CR but the one of a CR LF ending and at most 78 bytes before its newline. Line k
// starts at text + start(k) and its newline is at text + end(k), so a pass can take the
// lines without a step per line to cut them out. The 80 bytes from the start of any line,
// and the 80 from its newline on, can always be loaded (what lies past the newline is no
// part of the line). Valid until the reader next reads a block.
struct PlainRun {
    static constexpr std::size_t most = 256;

    const char* text = nullptr;
    std::size_t count = 0;
    // The offset of each line's newline from text, after one that stands for the newline
    // before the first line: the byte after it is text[0], as unsigned arithmetic wraps, so
    // the start of every line, the first too, is the newline before it plus one.
    std::array<std::uint32_t, 1 + most + line_ends::overshoot> newlines{UINT32_MAX};

    [[nodiscard]] std::uint32_t start(std::size_t k) const {
        assert(k < count);
        return newlines[k] + 1;
    }
    [[nodiscard]] std::uint32_t end(std::size_t k) const {
        assert(k < count);
        return newlines[k + 1];
    }
    // Where line k starts, as text + start(k), but in signed arithmetic that cannot wrap, so
    // that the compiler may fold the step past the newline into each load's offset.
    [[nodiscard]] const char* line_text(std::size_t k) const {
        assert(k < count);
        return text + (static_cast<std::int32_t>(newlines[k]) + 1);
    }
    // Where a search writes the newlines of the run.
    std::uint32_t* ends() { return newlines.data() + 1; }
    // Line k as the read of it would deliver it.
    [[nodiscard]] PlainLine line(std::size_t k) const { return line_at(start(k), end(k)); }
    // The line of the run that starts at `from` and has its newline at `newline`.
    [[nodiscard]] PlainLine line_at(std::uint32_t from, std::uint32_t newline) const {
        assert(newline >= from && newline - from <= line_ends::most_before_newline && text[newline] == '\n');
        const std::uint32_t before = newline - from;
        const bool carriage_return = before != 0 && text[newline - 1] == '\r';
        return PlainLine{text + from, static_cast<int>(before) + (carriage_return ? 0 : 1)};
    }
};

enum class OpenResult { ok, cannot_open };

// The board's callers log, read as DOS text: every CR dropped, a Ctrl-Z ends the text.
// Its length is fixed when it is opened, so a board appending to it while we run cannot
// make two passes disagree; a log that shrinks simply ends where its data ends.
class CallersLog {
public:
    // A block that a processor's L2 cache holds, so that both the kernel's copy into it
    // and the pass over it stay in that cache.
    static constexpr std::size_t default_block_size = std::size_t{1} << 18;
    static constexpr char ctrl_z = line_ends::ctrl_z_byte;

    explicit CallersLog(Files& files, std::size_t block_size = default_block_size,
                        LineSearch search = LineSearch::fastest);
    CallersLog(const CallersLog&) = delete;
    CallersLog& operator=(const CallersLog&) = delete;
    ~CallersLog();

    // Only a regular file can be a callers log: a pipe or a device would never end.
    OpenResult open(FolderId folder, const std::string& name);
    OpenResult open(const char* path) { return open(current_folder, path); }
    // Which file the open log is, for the outputs that must not replace it.
    [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }
    void close();

    // Reads the next line into `line`, at most 79 characters. A read that finds no
    // character leaves `line` exactly as it was and returns false.
    bool read_line(Line& line);
    // Finds up to `most` (at most PlainRun::most) plain lines from the position on, where
    // they lie in the block, exactly as that many reads would deliver them, and moves past
    // them. Finds fewer, none too, wherever the next line is no plain line or does not lie
    // wholly inside the block: read_line then reads that one, so a caller must not just retry.
    std::size_t read_lines_in_place(PlainRun& run, std::size_t most = PlainRun::most);
    void rewind() { seek(0); }
    void seek(std::int64_t offset);
    // Moves to `offset`, a place that an earlier reading of the same text reached, without
    // reading what lies before it: it held no Ctrl-Z then and is taken to hold none now.
    void resume_at(std::int64_t offset);
    [[nodiscard]] std::int64_t tell() const { return pos_; }
    // A read of the file failed; reads deliver no line from then on.
    [[nodiscard]] bool failed() const { return failed_; }
    // Why the open or the read failed.
    [[nodiscard]] SystemError error() const { return error_; }
    // Where the text ends: the first Ctrl-Z, or the end of the data as of opening. Looks
    // ahead through the file when no pass has yet reached that far.
    std::int64_t text_end();

private:
    bool fill();
    // Reads the block of the file from `start` on, as much of it as the text holds; false
    // where none could be read, the text then ending at `start` unless the read failed.
    bool read_block(std::int64_t start);
    // Makes sure no Ctrl-Z before `offset` is still unseen.
    void scan_for_ctrl_z(std::int64_t offset);
    void note_block(std::int64_t start, const char* data, std::size_t size);
    // Moves the position past `count` bytes that a read has taken, each one looked at for a
    // Ctrl-Z, and with it how far the text is known to hold none.
    void advance(std::int64_t count);
    ReadResult read_at(char* data, std::size_t size, std::int64_t offset);

    // The byte loop behind read_line for whatever the fast path leaves to it.
    bool read_line_slowly(Line& line);

    // What only tests look at (tests/reader_internals.h).
    friend struct ReaderInternals;

    Files& files_;
    line_ends::Search search_;
    FileId file_ = no_file;
    std::optional<FileIdentity> identity_;
    // The kernel copies page-cache data into a buffer that is not cache-line aligned
    // several times more slowly, so block_ starts on a 64-byte boundary inside storage_.
    std::vector<char> storage_;
    char* block_ = nullptr;
    std::size_t block_capacity_ = 0;
    std::int64_t block_start_ = 0;  // file offset of block_[0]
    std::size_t block_size_ = 0;    // bytes of block_ holding file data
    std::int64_t pos_ = 0;          // offset of the next byte to deliver
    std::int64_t end_ = 0;          // end of the text as far as known
    std::int64_t scanned_ = 0;      // no Ctrl-Z in [0, scanned_) other than at end_; found
                                    // by the look ahead and by the reads themselves
    bool eof_ = false;              // set by the read that runs out of text; cleared by every repositioning
    bool failed_ = false;
    SystemError error_;
};

}  // namespace tambrix
