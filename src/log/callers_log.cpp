#include "log/callers_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "log/bytes16.h"

namespace tambrix {

namespace {

constexpr std::size_t block_alignment = 64;

// The fast path of read_line looks at this many bytes at once: the most a line read can
// consume when it ends in CR LF (78 characters, CR, LF), and one more than the 79 that a
// read stores at most.
constexpr std::size_t window = Line::capacity;
constexpr std::size_t most_stored = Line::capacity - 1;

// The position of the first newline, carriage return, NUL or Ctrl-Z in p[0, window), or
// window when there is none: the only bytes at which a read does more than copy.
std::size_t first_stop(const char* p) {
    static_assert(window == 5 * 16);
    const Bytes16 newline = Bytes16::all('\n');
    const Bytes16 carriage_return = Bytes16::all('\r');
    const Bytes16 nul = Bytes16::all('\0');
    const Bytes16 ctrl_z = Bytes16::all(CallersLog::ctrl_z);
    const auto stops = [&](int chunk) -> std::uint32_t {
        const Bytes16 bytes = Bytes16::load(p + 16 * chunk);
        return ((bytes == newline) | (bytes == carriage_return) | (bytes == nul) | (bytes == ctrl_z)).bits();
    };
    // All five chunks at once: lines average about 40 bytes, and straight-line code beats
    // a branch per chunk that the mix of lengths would mispredict.
    const std::uint64_t low = std::uint64_t{stops(0)} | std::uint64_t{stops(1)} << 16U |
                              std::uint64_t{stops(2)} << 32U | std::uint64_t{stops(3)} << 48U;
    if (low != 0) {
        return static_cast<std::size_t>(std::countr_zero(low));
    }
    const std::uint32_t high = stops(4);
    return high != 0 ? 64 + static_cast<std::size_t>(std::countr_zero(high)) : window;
}

// What a run of plain lines promises (PlainRun): each line lies before `end`, ends in its
// newline with no CR but one right before it, no NUL and no Ctrl-Z, and has at most 78
// bytes before its newline. Only asserted: a debug build checks every run the search hands
// over.
[[maybe_unused]] bool holds_plain_lines(const PlainRun& run, const char* end) {
    for (std::size_t k = 0; k < run.count; ++k) {
        const std::uint32_t start = run.start(k);
        const std::uint32_t newline = run.end(k);
        if (newline < start || newline - start > line_ends::most_before_newline || run.text + newline >= end ||
            run.text[newline] != '\n') {
            return false;
        }
        for (std::uint32_t i = start; i < newline; ++i) {
            const char c = run.text[i];
            if (c == '\0' || c == CallersLog::ctrl_z || c == '\n' || (c == '\r' && i + 1 != newline)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

CallersLog::CallersLog(Files& files, std::size_t block_size, LineSearch search)
    // Room after the block for a fixed-size copy that starts near its end: the bytes it
    // takes past the text are never part of a line.
    : files_(files),
      search_(line_ends::search_for(search)),
      storage_(std::max<std::size_t>(block_size, 1) + block_alignment - 1 + window) {
    const auto misalignment = reinterpret_cast<std::uintptr_t>(storage_.data()) % block_alignment;
    block_ = storage_.data() + (misalignment == 0 ? 0 : block_alignment - misalignment);
    block_capacity_ = std::max<std::size_t>(block_size, 1);
}

CallersLog::~CallersLog() {
    close();
}

OpenResult CallersLog::open(FolderId folder, const std::string& name) {
    close();
    const OpenedFile opened = files_.open_to_read(folder, name);
    error_ = opened.error;
    if (opened.file == no_file) {
        return OpenResult::cannot_open;
    }
    file_ = opened.file;
    identity_ = opened.identity;
    end_ = opened.size;
    scanned_ = 0;
    block_start_ = 0;
    block_size_ = 0;
    pos_ = 0;
    eof_ = false;
    failed_ = false;
    return OpenResult::ok;
}

void CallersLog::close() {
    if (file_ != no_file) {
        files_.close_file(file_);
        file_ = no_file;
    }
}

void CallersLog::seek(std::int64_t offset) {
    offset = std::max<std::int64_t>(offset, 0);
    if (offset > scanned_) {
        scan_for_ctrl_z(offset);
    }
    pos_ = offset;
    eof_ = false;
}

void CallersLog::resume_at(std::int64_t offset) {
    offset = std::max<std::int64_t>(offset, 0);
    scanned_ = std::max(scanned_, std::min(offset, end_));
    pos_ = offset;
    eof_ = false;
}

std::int64_t CallersLog::text_end() {
    scan_for_ctrl_z(end_);
    return end_;
}

ReadResult CallersLog::read_at(char* data, std::size_t size, std::int64_t offset) {
    const ReadResult got = files_.read_at(file_, data, size, offset);
    if (got.failed) {
        failed_ = true;
        error_ = got.error;
    }
    return got;
}

void CallersLog::note_block(std::int64_t start, const char* data, std::size_t size) {
    if (start > scanned_) {
        return;
    }
    if (const void* z = std::memchr(data, ctrl_z, size)) {
        end_ = std::min(end_, start + (static_cast<const char*>(z) - data));
        scanned_ = end_;
        return;
    }
    scanned_ = std::max(scanned_, std::min(end_, start + static_cast<std::int64_t>(size)));
}

void CallersLog::scan_for_ctrl_z(std::int64_t offset) {
    offset = std::min(offset, end_);
    while (scanned_ < offset && !failed_ && file_ != no_file && read_block(scanned_)) {
        note_block(block_start_, block_, block_size_);
    }
}

bool CallersLog::fill() {
    if (failed_ || file_ == no_file) {
        return false;
    }
    if (pos_ > scanned_) {
        scan_for_ctrl_z(pos_);
        if (failed_ || pos_ >= end_) {
            return false;
        }
    }
    // No look for a Ctrl-Z here: every read that takes bytes from the block stops at one, so
    // a pass reads each block once, not twice.
    return read_block(pos_);
}

bool CallersLog::read_block(std::int64_t start) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block_capacity_), end_ - start));
    const ReadResult got = read_at(block_, want, start);
    block_start_ = start;
    block_size_ = 0;
    if (got.failed) {
        return false;
    }
    if (got.count == 0) {
        end_ = start;  // the log shrank since it was opened
        scanned_ = std::min(scanned_, end_);
        return false;
    }
    block_size_ = got.count;
    return true;
}

void CallersLog::advance(std::int64_t count) {
    const std::int64_t from = pos_;
    pos_ += count;
    if (from <= scanned_) {
        scanned_ = std::max(scanned_, pos_);
    }
}

// Nearly every line of a log is short text ended by LF or CR LF, well inside the block: one
// look at the next 80 bytes finds its end, and one fixed-size copy delivers it. Everything
// else (a lone CR, a NUL, a Ctrl-Z, the last bytes of a block or of the text) goes to the
// byte loop, which is the definition of a read.
bool CallersLog::read_line(Line& line) {
    const std::int64_t data_end = std::min(end_, block_start_ + static_cast<std::int64_t>(block_size_));
    if (failed_ || pos_ < block_start_ || data_end - pos_ < static_cast<std::int64_t>(window)) {
        return read_line_slowly(line);
    }
    const char* from = block_ + (pos_ - block_start_);
    // The fixed-size copy below stays inside the storage: the block has `window` bytes of
    // room after it.
    assert(from + window <= storage_.data() + storage_.size());
    const std::size_t stop = first_stop(from);
    // No stop among the first 79 bytes: they are the whole read, the rest comes next time.
    std::size_t stored = most_stored;
    std::size_t consumed = most_stored;
    if (stop < most_stored) {
        if (from[stop] == '\n') {
            consumed = stop + 1;
        } else if (from[stop] == '\r' && from[stop + 1] == '\n') {
            consumed = stop + 2;  // the CR is dropped and the LF, stored in its place, ends the line
        } else {
            return read_line_slowly(line);
        }
        stored = stop + 1;
    }
    // The bytes past the terminating zero are whatever followed in the file; length and
    // at() keep them out of every test.
    std::memcpy(line.buffer, from, window);
    if (stop < most_stored) {
        line.buffer[stop] = '\n';
    }
    line.buffer[stored] = '\0';
    line.length = static_cast<int>(stored);
    advance(static_cast<std::int64_t>(consumed));
    return true;
}

// A log is nearly all plain lines. Their newlines are found 64 bytes at a time and handed
// over as they are, so that no branch depends on where one line ends and the next begins:
// the lengths of a log's lines vary too much for a branch on them to predict.
std::size_t CallersLog::read_lines_in_place(PlainRun& run, std::size_t most) {
    run.count = 0;
    const std::int64_t data_end = std::min(end_, block_start_ + static_cast<std::int64_t>(block_size_));
    if (failed_ || pos_ < block_start_ || pos_ >= data_end) {
        return 0;
    }
    const auto end = static_cast<std::size_t>(data_end - block_start_);
    const auto first = static_cast<std::size_t>(pos_ - block_start_);
    run.text = block_ + first;
    const std::size_t wanted = std::min(most, PlainRun::most);
    const std::size_t found = search_(block_, first, end, wanted, run.ends());
    assert(found <= wanted + line_ends::overshoot);
    run.count = std::min(found, wanted);
    assert(holds_plain_lines(run, block_ + end));
    if (run.count != 0) {
        advance(static_cast<std::int64_t>(run.end(run.count - 1)) + 1);
    }
    return run.count;
}

bool CallersLog::read_line_slowly(Line& line) {
    int stored = 0;
    while (stored < Line::capacity - 1) {
        if (pos_ >= end_ || failed_) {
            eof_ = true;
            break;
        }
        if (pos_ < block_start_ || pos_ >= block_start_ + static_cast<std::int64_t>(block_size_)) {
            if (!fill()) {
                eof_ = true;
                break;
            }
            if (pos_ >= end_) {
                eof_ = true;
                break;
            }
        }
        // Take as much of this line as the block and the 79 characters allow in one go.
        const auto offset = static_cast<std::size_t>(pos_ - block_start_);
        const std::size_t in_block = static_cast<std::size_t>(
            std::min<std::int64_t>(end_, block_start_ + static_cast<std::int64_t>(block_size_)) - pos_);
        const char* from = block_ + offset;
        const std::size_t room = std::min(in_block, static_cast<std::size_t>(Line::capacity - 1 - stored));
        std::size_t i = 0;
        bool line_done = false;
        while (i < room) {
            const char c = from[i];
            if (c == ctrl_z) {
                end_ = pos_ + static_cast<std::int64_t>(i);
                break;
            }
            ++i;
            if (c == '\r') {
                continue;
            }
            line.buffer[stored++] = c;
            if (c == '\n') {
                line_done = true;
                break;
            }
            if (stored == Line::capacity - 1) {
                break;
            }
        }
        advance(static_cast<std::int64_t>(i));
        if (line_done) {
            break;
        }
    }
    // A read error delivers no line, not the part of one read before the error.
    if (stored == 0 || failed_) {
        return false;
    }
    line.buffer[stored] = '\0';
    // A NUL byte read from the file ends the line's text, as for any C string.
    line.length = static_cast<int>(strnlen(line.buffer, static_cast<std::size_t>(stored)));
    return true;
}

}  // namespace tambrix
