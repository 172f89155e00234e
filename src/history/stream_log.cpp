/*
 * Serves logs that can only be read front to back as if they were files readable at an offset. The
 * source a StreamFiles was built with, such as one from source_of or gunzip, is pulled by read_at
 * into a buffer that slides forward with the offsets asked for. gunzip itself reads compressed
 * bytes through a Files by offset and keeps its zlib state between calls. In all of them a count
 * of 0 without failure means the end, and a short count does not.
 */
#include "history/stream_log.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tambrix {

OpenedFile StreamFiles::open_to_read(FolderId /*folder*/, const std::string& /*name*/) {
    // Its length is known only at its end: as long as a file can be, until the source ends.
    return {.file = 0, .size = std::numeric_limits<std::int64_t>::max(), .error = {}};
}

ReadResult StreamFiles::read_at(FileId /*file*/, char* data, std::size_t size, std::int64_t offset) {
    // Bytes before start_ were dropped and the source cannot go back, so this fails instead of
    // giving wrong bytes.
    if (offset < start_) {
        return {.count = 0, .failed = true, .error = {}};
    }
    // What lies before the offset is never asked for again.
    const auto drop =
        static_cast<std::size_t>(std::min<std::int64_t>(offset - start_, static_cast<std::int64_t>(held_.size())));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
    start_ += static_cast<std::int64_t>(drop);
    // Reads on until `size` bytes are held from the offset, since a source may give fewer than
    // asked. For offset 100000 from an empty buffer, a full first chunk of 65536 is dropped whole,
    // then 34464 of the second, which leaves start_ at 100000.
    while (!ended_ && (offset > start_ || held_.size() < size)) {
        const std::size_t before = held_.size();
        const std::size_t want = std::max<std::size_t>(size, std::size_t{1} << 16);
        held_.resize(before + want);
        const ReadResult got = source_(held_.data() + before, want);
        // Cut back to what really came; after a failure the earlier bytes stay, and ended_ stays
        // false, so a later read asks the source again.
        held_.resize(before + (got.failed ? 0 : got.count));
        if (got.failed) {
            return got;
        }
        ended_ = got.count == 0;
        if (offset > start_) {
            const auto skip = static_cast<std::size_t>(
                std::min<std::int64_t>(offset - start_, static_cast<std::int64_t>(held_.size())));
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(skip));
            start_ += static_cast<std::int64_t>(skip);
        }
    }
    // The source ended before the offset: an empty read, no failure.
    if (offset > start_) {
        return {};
    }
    const std::size_t count = std::min(size, held_.size());
    // Copied, not taken out, so the same offset can be read again.
    std::memcpy(data, held_.data(), count);
    return {.count = count, .failed = false, .error = {}};
}

LogSource source_of(std::istream& in) {
    return [&in](char* data, std::size_t size) -> ReadResult {
        in.read(data, static_cast<std::streamsize>(size));
        const auto count = static_cast<std::size_t>(in.gcount());
        // Bytes that came before an error are handed over first; the next call gets none and
        // reports it. The stream must outlive the source.
        if (count == 0 && in.bad()) {
            return {.count = 0, .failed = true, .error = {}};
        }
        return {.count = count, .failed = false, .error = {}};
    };
}

namespace {

// zlib's inflate over the compressed file, member after member.
class Gunzip {
public:
    Gunzip(Files& files, FileId file) : files_(files), file_(file), input_(std::size_t{1} << 16) {
        // 16 + the largest window: a gzip header and trailer around the deflate data.
        ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    }
    // A copy would share zlib's inner state, and both would free it.
    Gunzip(const Gunzip&) = delete;
    Gunzip& operator=(const Gunzip&) = delete;
    ~Gunzip() { inflateEnd(&stream_); }

    ReadResult read(char* data, std::size_t size) {
        if (!ready_) {
            return {.count = 0, .failed = true, .error = {}};
        }
        stream_.next_out = reinterpret_cast<Bytef*>(data);
        stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        while (stream_.avail_out != 0) {
            if (stream_.avail_in == 0 && !input_ended_) {
                const ReadResult got = files_.read_at(file_, input_.data(), input_.size(), offset_);
                if (got.failed) {
                    return got;
                }
                offset_ += static_cast<std::int64_t>(got.count);
                input_ended_ = got.count == 0;
                stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
                stream_.avail_in = static_cast<uInt>(got.count);
            }
            if (stream_.avail_in == 0 && input_ended_) {
                // The file ends: at the end of a member, or inside one that was cut short.
                if (inside_member_) {
                    return {.count = 0, .failed = true, .error = {}};
                }
                break;
            }
            // Input is never empty here, so the call begins or continues a member.
            const int result = inflate(&stream_, Z_NO_FLUSH);
            inside_member_ = true;
            if (result == Z_STREAM_END) {
                // logrotate's delaycompress and a cat of two .gz files make several members.
                inside_member_ = false;
                // The reset leaves next_in and avail_in alone, so the next member starts at the
                // very next byte; anything there that is no gzip header fails.
                if (inflateReset(&stream_) != Z_OK) {
                    return {.count = 0, .failed = true, .error = {}};
                }
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return {.count = 0, .failed = true, .error = {}};
            }
        }
        return {.count = size - stream_.avail_out, .failed = false, .error = {}};
    }

private:
    Files& files_;
    FileId file_;
    // stream_ points into this between calls, so it is refilled only once avail_in is 0.
    std::vector<char> input_;
    std::int64_t offset_ = 0;
    z_stream stream_{};
    bool ready_ = false;
    bool input_ended_ = false;
    bool inside_member_ = false;
};

}  // namespace

LogSource gunzip(Files& files, FileId file) {
    // Shared because std::function needs a copyable target; copies of the source advance one
    // position. `files` must outlive them.
    auto state = std::make_shared<Gunzip>(files, file);
    return [state](char* data, std::size_t size) { return state->read(data, size); };
}

}  // namespace tambrix
