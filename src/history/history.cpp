#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history/calls.h"
#include "history/stream_log.h"
#include "history/vfs.h"
#include "scan/call_tallies.h"
#include "scan/rules.h"

namespace tambrix {

namespace {

// "TBHX": what `PRAGMA application_id` says of a history of ours.
constexpr int application_id = 0x54424858;
// The schema's version, `PRAGMA user_version`: a newer one is refused, not guessed at.
constexpr int schema_version = 1;
// The days whose calls a run holds in memory at once; a log in date order needs two.
constexpr std::size_t days_held = 64;
// The day of the calls without a date, and of the lines before a log's first header line.
constexpr const char* undated_day = "undated";

// A failure inside the history: the public functions turn it into a HistoryError.
struct Failure {
    std::string reason;
};

// The columns of the days table, one per place of CallTallies, in its order.
std::vector<std::string> tally_columns() {
    std::vector<std::string> columns{"calls"};
    char name[16];
    for (int h = 0; h < 24; ++h) {
        std::snprintf(name, sizeof name, "hour_%02d", h);
        columns.emplace_back(name);
    }
    for (int n = 0; n < 8; ++n) {
        columns.push_back("node_" + std::to_string(n));
    }
    for (const int rate : rates) {
        columns.push_back("rate_" + std::to_string(rate));
    }
    columns.emplace_back("ansi");
    for (int b = 0; b < 24; ++b) {
        std::snprintf(name, sizeof name, "bulletin_%02d", b);
        columns.emplace_back(name);
    }
    for (char d = 'a'; d <= 'z'; ++d) {
        columns.push_back(std::string("door_") + d);
    }
    return columns;
}

std::string day_text(std::uint32_t day) {
    if (day == 0) {
        return undated_day;
    }
    const WindowDate date = date_of_key(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::uint32_t day_of_text(std::string_view text) {
    if (text.size() != 10) {
        return 0;
    }
    const auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) {
        return 0;
    }
    return day_key({year, month, day});
}

// A key as 16 bytes, high half first, each half most significant byte first: the same
// blob on every platform, and blobs order as the keys do.
void put_key(unsigned char* out, const Key& key) {
    for (int b = 0; b < 8; ++b) {
        out[b] = static_cast<unsigned char>(key.high >> (56 - 8 * b));
        out[8 + b] = static_cast<unsigned char>(key.low >> (56 - 8 * b));
    }
}

Key get_key(const unsigned char* in) {
    Key key;
    for (int b = 0; b < 8; ++b) {
        key.high = key.high << 8U | in[b];
        key.low = key.low << 8U | in[8 + b];
    }
    return key;
}

std::string key_blob(const Key& key) {
    std::string blob(16, '\0');
    put_key(reinterpret_cast<unsigned char*>(blob.data()), key);
    return blob;
}

Key unmarked(Key content) {
    content.low &= ~std::uint64_t{1};
    return content;
}

Key marked(Key content, bool first) {
    content.low = (content.low & ~std::uint64_t{1}) | (first ? 1U : 0U);
    return content;
}

// Whether the start of a record names its call: a whole line, or a caller number that
// something other than a digit follows.
bool tells_its_call(std::string_view bytes) {
    if (bytes.find('\n') != std::string_view::npos) {
        return true;
    }
    const std::size_t number = bytes.find_first_of("0123456789");
    return number != std::string_view::npos && bytes.find_first_not_of("0123456789", number) != std::string_view::npos;
}

struct KeyHash {
    std::size_t operator()(const Key& key) const { return static_cast<std::size_t>(key.low ^ (key.high >> 7U)); }
};

// A call the history holds: its key and its content, for a call that is held under
// another chain. The content's lowest bit says whether the call was the first of its log
// when it was added: only such a call can be found again after another call that is not
// the one it followed.
struct Held {
    Key key;
    Key content;
};

// A call that was the last of its log when seen: the board may have gone on writing it, so
// it is kept whole, for a fuller form of it to replace.
struct OpenCall {
    Key key;
    Key before;
    std::uint32_t day = 0;
    std::string bytes;
    CallTallies tallies;
    // Where the lines of the log after its own begin in `bytes`, for a call cut by a
    // rotation (History::State::join); 0 for a call of one log. Such a call stays open: the
    // part before may yet grow in its own log, which tells that the two did not belong
    // together.
    std::int64_t joined_at = 0;
    // Those lines were the last of their log: the board may still be writing them there.
    bool head_grows = false;
};

// What a log's checkpoint holds: where its last call began, the key before that call and
// the call's bytes as then read.
struct Checkpoint {
    std::int64_t offset = 0;
    Key before;
    std::string tail;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(db)};
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        std::swap(statement_, other.statement_);
        return *this;
    }
    ~Statement() { sqlite3_finalize(statement_); }

    Statement& bind(int at, std::int64_t value) {
        check(sqlite3_bind_int64(statement_, at, value));
        return *this;
    }
    Statement& bind(int at, std::string_view text) {
        check(sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int at, std::string_view bytes) {
        check(sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result != SQLITE_DONE) {
            const std::string reason = sqlite3_errmsg(sqlite3_db_handle(statement_));
            sqlite3_reset(statement_);
            throw Failure{reason};
        }
        sqlite3_reset(statement_);
        return false;
    }
    void run() {
        while (step()) {
        }
    }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    [[nodiscard]] std::string_view text(int column) const {
        const auto* text = sqlite3_column_text(statement_, column);
        return text == nullptr ? std::string_view()
                               : std::string_view(reinterpret_cast<const char*>(text),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    [[nodiscard]] std::string_view blob(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        return data == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(data),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    [[nodiscard]] Key key(int column) const {
        const std::string_view bytes = blob(column);
        return bytes.size() == 16 ? get_key(reinterpret_cast<const unsigned char*>(bytes.data())) : Key{};
    }

private:
    void check(int result) const {
        if (result != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(sqlite3_db_handle(statement_))};
        }
    }

    sqlite3_stmt* statement_ = nullptr;
};

// The calls of one day as this run has them: those held before it, sorted by key, and those
// it adds, with what the added ones and any replaced ones change in the day's tallies.
struct Day {
    std::vector<Held> held;   // sorted by key
    std::vector<Held> added;  // in the order added
    ExactTallies change;
    bool keys_changed = false;
    std::list<std::uint32_t>::iterator use;  // its place among the days in use
    // Whether the day has calls besides those the log being read added: only then can a
    // call of that log be one of them. A log's new days cost no look-ups but their own.
    bool mixed = false;
    std::uint32_t pass = 0;  // the reading of a log that last used the day
    // The held calls are all the reading's own, written when the day was put aside meanwhile.
    bool held_is_own = false;
    // Made once the day is mixed: the added keys, the calls by content (when first asked
    // for), and which calls the log being read has been found to be so far.
    std::unordered_set<Key, KeyHash> added_keys;
    std::unordered_multimap<Key, Held, KeyHash> by_content;
    bool by_content_made = false;
    std::unordered_set<Key, KeyHash> taken;

    // The day as the reading `reading` uses it.
    void used_by(std::uint32_t reading) {
        if (reading != pass) {
            taken.clear();
        }
        const bool others_held = !held.empty() && !(held_is_own && reading == pass);
        if (!mixed && (others_held || (!added.empty() && reading != pass))) {
            mixed = true;
            for (const Held& h : added) {
                added_keys.insert(h.key);
            }
        }
        pass = reading;
    }
    [[nodiscard]] bool holds(const Key& key) const {
        const auto at =
            std::lower_bound(held.begin(), held.end(), key, [](const Held& h, const Key& k) { return h.key < k; });
        return (at != held.end() && at->key == key) || added_keys.contains(key);
    }
    // A call with this content that the log being read is not yet: any, for the first call
    // of a log; for a later one, a call that was the first of its log, since one that
    // followed another in its log and does not follow it now is another call of the same
    // bytes (or one whose log was edited).
    [[nodiscard]] std::optional<Key> untaken_with_content(const Key& content, bool any) {
        if (!mixed) {
            return std::nullopt;
        }
        if (!by_content_made) {
            for (const Held& h : held) {
                by_content.emplace(unmarked(h.content), h);
            }
            for (const Held& h : added) {
                by_content.emplace(unmarked(h.content), h);
            }
            by_content_made = true;
        }
        const auto [from, to] = by_content.equal_range(unmarked(content));
        for (auto at = from; at != to; ++at) {
            const Held& candidate = at->second;
            if (!taken.contains(candidate.key) && (any || (candidate.content.low & 1U) != 0)) {
                return candidate.key;
            }
        }
        return std::nullopt;
    }
    // Every call with this content that the log being read is not yet.
    [[nodiscard]] std::vector<Key> untaken_all_with_content(const Key& content) {
        std::vector<Key> keys;
        if (untaken_with_content(content, true)) {
            const auto [from, to] = by_content.equal_range(unmarked(content));
            for (auto at = from; at != to; ++at) {
                if (!taken.contains(at->second.key)) {
                    keys.push_back(at->second.key);
                }
            }
        }
        return keys;
    }
    [[nodiscard]] bool is_taken(const Key& key) const { return taken.contains(key); }
    void take(const Key& key) {
        if (mixed) {
            taken.insert(key);
        }
    }
    // A shorter form that a fuller one replaced stays held, to be found by its own key (an
    // older copy of its log is the same call); but not by its content after another call:
    // a later record cut at the same bytes ("CALLER # 10" begins calls 10, 100, 1000...) is
    // another call, and the log that had the shorter form first has the fuller form now.
    void demote(const Key& key) {
        const auto at =
            std::lower_bound(held.begin(), held.end(), key, [](const Held& h, const Key& k) { return h.key < k; });
        Held* found = at != held.end() && at->key == key ? &*at : nullptr;
        if (found != nullptr) {
            keys_changed = true;
        } else {
            const auto in_added = std::find_if(added.begin(), added.end(), [&](const Held& h) { return h.key == key; });
            found = in_added != added.end() ? &*in_added : nullptr;
        }
        if (found == nullptr) {
            return;
        }
        found->content = unmarked(found->content);
        if (by_content_made) {
            const auto [from, to] = by_content.equal_range(found->content);
            for (auto entry = from; entry != to; ++entry) {
                if (entry->second.key == key) {
                    entry->second.content = found->content;
                }
            }
        }
    }
    void add(const Key& key, const Key& content, bool first) {
        const Held call{key, marked(content, first)};
        added.push_back(call);
        if (mixed) {
            added_keys.insert(key);
            taken.insert(key);
            if (by_content_made) {
                by_content.emplace(unmarked(content), call);
            }
        }
    }
};

}  // namespace

struct History::State {
    // Declared first, so that it goes last: the database is closed before it.
    std::unique_ptr<FolderVfs> vfs;
    sqlite3* db = nullptr;
    bool in_transaction = false;
    bool was_new = false;
    std::uint32_t reading = 0;  // the log being read, counted from 1
    // The days whose calls this run has written, each with the reading that wrote it (0 for
    // more than one).
    std::unordered_map<std::uint32_t, std::uint32_t> written;
    std::int64_t bytes_read = 0;
    std::vector<std::string> columns = tally_columns();

    Statement load_keys;
    Statement store_keys;
    Statement store_tallies;
    Statement load_checkpoint;
    Statement store_checkpoint;
    Statement store_open;
    Statement drop_open;

    std::map<std::uint32_t, Day> days;
    std::list<std::uint32_t> days_in_use;  // most recent first
    std::vector<OpenCall> open_calls;
    std::vector<Key> closed;  // open calls found whole, to be dropped from the table
    // The last call of the log read before the one being read, in the form this run holds
    // it, where one was read.
    std::optional<Call> previous;
    // The keys of the last calls of the logs read so far in this run, and their heads.
    std::unordered_set<Key, KeyHash> last_calls_read;
    std::vector<std::string> heads_read;
    // Every held call that the call just read could be, when it is one of twins found by
    // their content: the calls after it follow each of them, until one chain alone fits.
    std::vector<Key> chains;

    ~State() {
        if (db != nullptr) {
            if (in_transaction) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            load_keys = {};
            store_keys = {};
            store_tallies = {};
            load_checkpoint = {};
            store_checkpoint = {};
            store_open = {};
            drop_open = {};
            sqlite3_close_v2(db);
        }
    }

    void exec(const std::string& sql) const {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string reason = message != nullptr ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            throw Failure{reason};
        }
    }
    [[nodiscard]] std::int64_t pragma(const char* name) const {
        Statement statement(db, std::string("PRAGMA ") + name);
        const std::int64_t value = statement.step() ? statement.integer(0) : 0;
        statement.reset();
        return value;
    }

    void create_schema();
    void check_schema();
    void prepare();

    Day& day(std::uint32_t key);
    void flush(std::uint32_t key, Day& day);
    void flush_all();
    void merge(Call& call);
    void part_if_grown(const Call& call);
    std::vector<Call> read_again(const std::string& text, const Key& before);
    bool join(const Call& head);
    void store(const OpenCall& open);
    OpenCall* open_call_for(const Call& call, const std::optional<Key>& held_as, bool& shorter);
    void write_open_calls();
    void sum_up(const DateWindow& window, HistoryTotals& totals) const;
};

void History::State::create_schema() {
    std::string table = "CREATE TABLE days (\n  day TEXT PRIMARY KEY NOT NULL";
    for (const std::string& column : columns) {
        table += ",\n  " + column + " INTEGER NOT NULL DEFAULT 0";
    }
    table += "\n) WITHOUT ROWID";
    std::string hours = "CREATE VIEW hours (day, hour, calls) AS ";
    for (int h = 0; h < 24; ++h) {
        char part[96];
        std::snprintf(part, sizeof part, "%sSELECT day, %d, hour_%02d FROM days", h == 0 ? "" : " UNION ALL ", h, h);
        hours += part;
    }
    exec("PRAGMA application_id = " + std::to_string(application_id));
    exec("PRAGMA user_version = " + std::to_string(schema_version));
    exec(table);
    exec(hours);
    exec("CREATE TABLE day_calls (day TEXT PRIMARY KEY NOT NULL, calls BLOB NOT NULL) WITHOUT ROWID");
    exec(
        "CREATE TABLE open_calls (key BLOB PRIMARY KEY NOT NULL, before BLOB NOT NULL, day TEXT NOT NULL, "
        "bytes BLOB NOT NULL, counts BLOB NOT NULL, joined_at INTEGER NOT NULL DEFAULT 0, "
        "head_grows INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID");
    exec(
        "CREATE TABLE logs (first BLOB PRIMARY KEY NOT NULL, name TEXT NOT NULL, offset INTEGER NOT NULL, "
        "before BLOB NOT NULL, tail BLOB NOT NULL) WITHOUT ROWID");
}

void History::State::check_schema() {
    const std::int64_t id = pragma("application_id");
    const std::int64_t version = pragma("user_version");
    Statement objects(db, "SELECT count(*) FROM sqlite_schema");
    const std::int64_t count = objects.step() ? objects.integer(0) : 0;
    objects.reset();
    if (id == 0 && version == 0 && count == 0) {
        was_new = true;
        create_schema();
        return;
    }
    if (id != application_id) {
        throw Failure{"is another program's database, not a history of tambrix"};
    }
    if (version > schema_version) {
        throw Failure{"is a history of a newer tambrix (schema version " + std::to_string(version) +
                      ", this one reads " + std::to_string(schema_version) + ")"};
    }
    // A history made before calls cut by a rotation were joined has no column for them.
    Statement joined(db, "SELECT 1 FROM pragma_table_info('open_calls') WHERE name = 'joined_at'");
    const bool has_joined = joined.step();
    joined.reset();
    if (!has_joined) {
        exec("ALTER TABLE open_calls ADD COLUMN joined_at INTEGER NOT NULL DEFAULT 0");
        exec("ALTER TABLE open_calls ADD COLUMN head_grows INTEGER NOT NULL DEFAULT 0");
    }
    // One row tells: a count would read every day's calls.
    Statement calls(db, "SELECT 1 FROM day_calls LIMIT 1");
    was_new = !calls.step();
    calls.reset();
}

void History::State::prepare() {
    load_keys = Statement(db, "SELECT calls FROM day_calls WHERE day = ?1");
    store_keys = Statement(db, "INSERT OR REPLACE INTO day_calls (day, calls) VALUES (?1, ?2)");
    std::string names = "day";
    std::string values = "?1";
    std::string update;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        names += ", " + columns[c];
        values += ", ?" + std::to_string(c + 2);
        update += (c == 0 ? "" : ", ") + columns[c] + " = " + columns[c] + " + excluded." + columns[c];
    }
    store_tallies = Statement(
        db, "INSERT INTO days (" + names + ") VALUES (" + values + ") ON CONFLICT (day) DO UPDATE SET " + update);
    load_checkpoint = Statement(db, "SELECT offset, before, tail FROM logs WHERE first = ?1");
    store_checkpoint =
        Statement(db, "INSERT OR REPLACE INTO logs (first, name, offset, before, tail) VALUES (?1, ?2, ?3, ?4, ?5)");
    store_open = Statement(db,
                           "INSERT OR REPLACE INTO open_calls (key, before, day, bytes, counts, joined_at, "
                           "head_grows) VALUES (?1, ?2, ?3, ?4, ?5, coalesce(?6, 0), coalesce(?7, 0))");
    drop_open = Statement(db, "DELETE FROM open_calls WHERE key = ?1");
    Statement open(db, "SELECT key, before, day, bytes, counts, joined_at, head_grows FROM open_calls");
    while (open.step()) {
        OpenCall call;
        call.key = open.key(0);
        call.before = open.key(1);
        call.day = day_of_text(open.text(2));
        call.bytes = std::string(open.blob(3));
        call.tallies.counts = std::string(open.blob(4));
        call.joined_at = open.integer(5);
        call.head_grows = open.integer(6) != 0;
        open_calls.push_back(std::move(call));
    }
}

Day& History::State::day(std::uint32_t key) {
    const auto found = days.find(key);
    if (found != days.end()) {
        days_in_use.splice(days_in_use.begin(), days_in_use, found->second.use);
        found->second.used_by(reading);
        return found->second;
    }
    if (days.size() >= days_held) {
        const std::uint32_t oldest = days_in_use.back();
        flush(oldest, days.at(oldest));
        days_in_use.pop_back();
        days.erase(oldest);
    }
    Day& day = days[key];
    days_in_use.push_front(key);
    day.use = days_in_use.begin();
    // A new history holds no day but those this run has written.
    load_keys.reset();
    load_keys.bind(1, day_text(key));
    const auto writer = written.find(key);
    if ((!was_new || writer != written.end()) && load_keys.step()) {
        day.held_is_own = was_new && writer != written.end() && writer->second == reading;
        day.pass = day.held_is_own ? reading : 0;
        const std::string_view blob = load_keys.blob(0);
        day.held.reserve(blob.size() / 32);
        for (std::size_t at = 0; at + 32 <= blob.size(); at += 32) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data() + at);
            day.held.push_back({get_key(bytes), get_key(bytes + 16)});
        }
        load_keys.reset();
    }
    day.used_by(reading);
    return day;
}

// The day's calls as one sorted blob, and what its tallies gained.
void History::State::flush(std::uint32_t key, Day& day) {
    const std::string text = day_text(key);
    if (day.keys_changed || !day.added.empty()) {
        std::vector<Held> all = day.held;
        all.insert(all.end(), day.added.begin(), day.added.end());
        std::sort(all.begin(), all.end(), [](const Held& a, const Held& b) { return a.key < b.key; });
        std::string blob(all.size() * 32, '\0');
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto* out = reinterpret_cast<unsigned char*>(blob.data() + i * 32);
            put_key(out, all[i].key);
            put_key(out + 16, all[i].content);
        }
        store_keys.reset();
        store_keys.bind(1, text).bind_blob(2, blob).run();
        // A day written by two readings is no one reading's own.
        const auto [at, is_new] = written.emplace(key, reading);
        if (!is_new && at->second != reading) {
            at->second = 0;
        }
        day.held = std::move(all);
        day.added.clear();
        day.added_keys.clear();
        day.keys_changed = false;
    }
    if (day.change != ExactTallies{}) {
        store_tallies.reset();
        store_tallies.bind(1, text);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            store_tallies.bind(static_cast<int>(c + 2), static_cast<std::int64_t>(count_at(day.change, c)));
        }
        store_tallies.run();
        day.change = {};
    }
}

void History::State::flush_all() {
    for (auto& [key, day] : days) {
        flush(key, day);
    }
    write_open_calls();
}

void History::State::write_open_calls() {
    for (const Key& key : closed) {
        drop_open.reset();
        drop_open.bind_blob(1, key_blob(key)).run();
    }
    closed.clear();
}

// The open call that `call` is, in the same, a fuller (`shorter` false) or a shorter form
// (`shorter`). `held_as`: the held call that `call` is, if any.
OpenCall* History::State::open_call_for(const Call& call, const std::optional<Key>& held_as, bool& shorter) {
    shorter = false;
    for (OpenCall& open : open_calls) {
        // The first call of a log may be one that followed another elsewhere, but only
        // where the open call's bytes tell a call ("CALLER # 102" begins many calls), and
        // only when the history holds no other call that it is: then it is that call (an
        // older copy of a log, one trimmed from the top), whatever open call it begins like.
        if (open.before != call.before &&
            (!call.first || (held_as && *held_as != open.key) || !tells_its_call(open.bytes))) {
            continue;
        }
        if (call.bytes.starts_with(open.bytes)) {
            return &open;
        }
        if (std::string_view(open.bytes).starts_with(call.bytes)) {
            shorter = true;
            return &open;
        }
    }
    return nullptr;
}

void History::State::merge(Call& call) {
    part_if_grown(call);
    bool shorter = false;
    // A log's first call that the history holds, by its key or its content, is that call
    // (the first call of a new log that equals a held call counts once).
    // Of twins, one that is no open call: a whole call is not the fuller form of another.
    Day& held_day = day(call.day);
    std::optional<Key> held_as;
    if (held_day.holds(call.key)) {
        held_as = call.key;
    } else if (call.first) {
        for (const Key& key : held_day.untaken_all_with_content(call.content)) {
            const bool open = std::any_of(open_calls.begin(), open_calls.end(),
                                          [&](const OpenCall& candidate) { return candidate.key == key; });
            if (!held_as || !open) {
                held_as = key;
            }
            if (!open) {
                break;
            }
        }
    }
    if (OpenCall* open = open_call_for(call, held_as, shorter)) {
        if (shorter) {
            // An older form of it (an older copy; or the start of a header that the next
            // run found to begin a call of its own): the log is that call, and a later
            // twin of it is not; the calls after it follow it under its held key.
            call.key = open->key;
            day(open->day).take(open->key);
            return;
        }
        if (open->bytes.size() != call.bytes.size()) {
            // The fuller form takes back what the shorter one added, under its own key. The
            // shorter one's key stays held, counting nothing: an older copy of the log that
            // still has that form is the same call.
            Day& old_day = day(open->day);
            tambrix::add(old_day.change, open->tallies, true);
            Day& new_day = day(call.day);
            if (!new_day.holds(call.key)) {
                new_day.add(call.key, call.content, call.first);
            } else {
                // Grown in lines that do not make its key: this log is that call, and a
                // later twin of it is not.
                new_day.take(call.key);
            }
            tambrix::add(new_day.change, call.tallies);
            const Key old_key = open->key;
            open->key = call.key;
            open->day = call.day;
            open->bytes = call.bytes;
            open->tallies = call.tallies;
            if (old_key != call.key) {
                old_day.demote(old_key);
                closed.push_back(old_key);
            }
        } else {
            call.key = open->key;
            day(open->day).take(open->key);
        }
        if (call.last) {
            store(*open);
        } else if (open->joined_at == 0) {
            // Something follows it: it is whole, and can grow no more.
            closed.push_back(open->key);
            open_calls.erase(open_calls.begin() + (open - open_calls.data()));
        }
        return;
    }
    Day& day_of_call = day(call.day);
    const std::vector<Key> fitting = std::exchange(chains, {});
    if (!fitting.empty()) {
        std::vector<Key> next;
        std::vector<Key> befores;
        for (const Key& before : fitting) {
            const Key key = chained(call.content, before);
            if (day_of_call.holds(key) && !day_of_call.is_taken(key)) {
                next.push_back(key);
                befores.push_back(before);
            }
        }
        if (!next.empty()) {
            // The chain the call's own key continues, where it fits; the checkpoint keeps
            // the key before it on that chain, so that a reading from there finds it again.
            const auto own = std::find(next.begin(), next.end(), call.key);
            const std::size_t chosen = own != next.end() ? static_cast<std::size_t>(own - next.begin()) : 0;
            call.key = next[chosen];
            call.before = befores[chosen];
            day_of_call.take(call.key);
            if (next.size() > 1) {
                chains = std::move(next);
            }
            return;
        }
    }
    // A log that begins with one of twins held (trimmed from the top to it, say) is any of
    // them as far as its first call tells; the calls after it tell which.
    const auto take_first = [&] {
        if (call.first) {
            chains = day_of_call.untaken_all_with_content(call.content);
            if (chains.size() < 2) {
                chains.clear();
            }
        }
        day_of_call.take(call.key);
    };
    if (day_of_call.holds(call.key)) {
        take_first();
        return;
    }
    // A call seen before after another call, or first in its log: the same record, which
    // this log is not yet. So a log trimmed from the top, the rotated file fed after the
    // current one, or a log fed whole after its parts each count every call once.
    if (const auto held = call.first ? held_as : day_of_call.untaken_with_content(call.content, false)) {
        call.key = *held;
        take_first();
        return;
    }
    day_of_call.add(call.key, call.content, call.first);
    tambrix::add(day_of_call.change, call.tallies);
    if (call.last) {
        OpenCall open{call.key, call.before, call.day, call.bytes, call.tallies};
        store(open);
        open_calls.push_back(std::move(open));
    }
}

void History::State::store(const OpenCall& open) {
    store_open.reset();
    store_open.bind_blob(1, key_blob(open.key))
        .bind_blob(2, key_blob(open.before))
        .bind(3, day_text(open.day))
        .bind_blob(4, open.bytes)
        .bind_blob(5, open.tallies.counts)
        .bind(6, open.joined_at)
        .bind(7, open.head_grows ? 1 : 0)
        .run();
}

// The lines before a log's first header line, its head, are most often the rest of a call
// that the board was writing when logrotate moved the log away (or copied and emptied it):
// the call's header and connection lines end the log before. Joined to that call, they
// count in its day, and as the rule book counts the two logs joined. The call they join:
// - an open call that a head joined before, where this head is that one as its log has it
//   now: the same, grown (where the lines joined hold a whole line) or an older copy;
// - else the last call of the log read just before in this run, where the history holds
//   it as it stands there and nothing has followed it, and no run has seen this head but
//   as the last, still growing, lines of its log (what those counted is taken back); a
//   head that is all of its log joins once it holds a whole line.
// Otherwise the head is a call of its own, without a date. A head joined stays held under
// its own key, counting nothing, so that its log read again counts it no more.
bool History::State::join(const Call& head) {
    part_if_grown(head);
    std::string start;  // the call's bytes before the head
    Key before;
    const OpenCall* continued = nullptr;
    for (const OpenCall& open : open_calls) {
        if (open.joined_at <= 0 || open.joined_at >= static_cast<std::int64_t>(open.bytes.size())) {
            continue;
        }
        const std::string_view tail = std::string_view(open.bytes).substr(static_cast<std::size_t>(open.joined_at));
        if (tail == head.bytes) {
            continued = &open;
            break;
        }
        const bool grown = open.head_grows && tail.find('\n') != std::string_view::npos &&
                           (head.bytes.starts_with(tail) || tail.starts_with(head.bytes));
        if (grown &&
            (continued == nullptr || open.bytes.size() - static_cast<std::size_t>(open.joined_at) >
                                         continued->bytes.size() - static_cast<std::size_t>(continued->joined_at))) {
            continued = &open;
        }
    }
    OpenCall* growing = nullptr;
    if (continued != nullptr) {
        start = continued->bytes.substr(0, static_cast<std::size_t>(continued->joined_at));
        before = continued->before;
    } else {
        if (!previous || !previous->headed || (head.last && head.bytes.find('\n') == std::string::npos) ||
            std::none_of(open_calls.begin(), open_calls.end(), [&](const OpenCall& open) {
                return open.key == previous->key && open.bytes == previous->bytes;
            })) {
            return false;
        }
        bool shorter = false;
        growing =
            open_call_for(head, day(head.day).holds(head.key) ? std::optional<Key>(head.key) : std::nullopt, shorter);
        // A head that this run has read already, in this form or another, is that log
        // again (a copy, an older or a newer one), not the rest of another's call.
        const bool read_already = std::any_of(heads_read.begin(), heads_read.end(), [&](const std::string& read) {
            return read.starts_with(head.bytes) || head.bytes.starts_with(read);
        });
        if (shorter || read_already ||
            (growing != nullptr && (!growing->before.none() || last_calls_read.contains(growing->key)))) {
            return false;
        }
        Day& undated = day(head.day);
        if (growing == nullptr && (undated.holds(head.key) || undated.untaken_with_content(head.content, true))) {
            return false;
        }
        start = previous->bytes;
        before = previous->before;
    }
    // The call read again with the head after it, as the two logs joined would be read:
    // most often one call; two where the log before ended inside the header line of the
    // next call ("CALL"), which the head completes.
    std::vector<Call> calls = read_again(start + head.bytes, before);
    if (calls.empty()) {
        return false;
    }
    if (growing != nullptr) {
        tambrix::add(day(growing->day).change, growing->tallies, true);
        closed.push_back(growing->key);
        open_calls.erase(open_calls.begin() + (growing - open_calls.data()));
    }
    Call& joined = calls.back();
    joined.last = true;
    for (Call& call : calls) {
        merge(call);
    }
    const std::int64_t joined_at = static_cast<std::int64_t>(start.size()) - joined.offset;
    for (OpenCall& open : open_calls) {
        if (open.key == joined.key && open.bytes == joined.bytes && joined_at > 0) {
            open.joined_at = joined_at;
            open.head_grows = head.last;
            store(open);
        }
    }
    Day& own_day = day(head.day);
    if (!own_day.holds(head.key)) {
        own_day.add(head.key, head.content, true);
    }
    return true;
}

// `text` read as a log of its own, the call before it `before`.
std::vector<Call> History::State::read_again(const std::string& text, const Key& before) {
    std::istringstream in(text);
    StreamFiles files(source_of(in));
    CallersLog log(files);
    std::vector<Call> calls;
    if (log.open(current_folder, "joined") != OpenResult::ok || !read_calls(log, before, [&](Call& call) {
            calls.push_back(call);
            return true;
        })) {
        return {};
    }
    return calls;
}

// A call joined to the head of a later log whose own part is seen grown in its own log, as
// `call`: the board went on writing it there, so the head was no part of it (the logs were
// named out of their order). The two are parted again, each the call it is, so that `call`
// replaces the part as a fuller form of it.
void History::State::part_if_grown(const Call& call) {
    for (OpenCall& open : open_calls) {
        if (open.joined_at <= 0) {
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(open.joined_at);
        const std::string_view part = std::string_view(open.bytes).substr(0, at);
        // As for any open call: the first call of a log may be one that followed another.
        if (open.before != call.before && (!call.first || !tells_its_call(part))) {
            continue;
        }
        if (call.bytes.size() <= part.size() || !call.bytes.starts_with(part) || call.bytes.starts_with(open.bytes) ||
            open.bytes.starts_with(call.bytes)) {
            continue;
        }
        std::vector<Call> own = read_again(std::string(part), open.before);
        std::vector<Call> head = read_again(open.bytes.substr(at), Key{});
        if (own.size() != 1 || head.size() != 1) {
            continue;
        }
        tambrix::add(day(open.day).change, open.tallies, true);
        Day& own_day = day(own.front().day);
        if (!own_day.holds(own.front().key)) {
            own_day.add(own.front().key, own.front().content, own.front().first);
        }
        tambrix::add(own_day.change, own.front().tallies);
        tambrix::add(day(0).change, head.front().tallies);
        if (open.key != own.front().key) {
            closed.push_back(open.key);
        }
        const bool rest_grows = open.head_grows;
        open = OpenCall{own.front().key, open.before, own.front().day, own.front().bytes, own.front().tallies};
        store(open);
        // The rest, where it was the last of its log, may grow there as a call of its own.
        if (rest_grows) {
            OpenCall rest{head.front().key, Key{}, 0, head.front().bytes, head.front().tallies};
            // Its key may be one this run found whole before: it is open now.
            std::erase(closed, rest.key);
            store(rest);
            open_calls.push_back(std::move(rest));
        }
        return;
    }
}

History::History() : state_(std::make_unique<State>()) {}

History::~History() = default;

std::optional<HistoryError> History::open(DatabaseFiles* files, FolderId folder, const std::string& name,
                                          const std::string& path, std::chrono::milliseconds wait) {
    State& s = *state_;
    try {
        const char* vfs = nullptr;
        if (files != nullptr) {
            s.vfs = std::make_unique<FolderVfs>(*files, folder, name);
            if (s.vfs->name().empty()) {
                throw Failure{s.vfs->failure()};
            }
            vfs = s.vfs->name().c_str();
        }
        const std::string& opened = files != nullptr ? s.vfs->database() : path;
        if (sqlite3_open_v2(opened.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) != SQLITE_OK) {
            throw Failure{s.db != nullptr ? sqlite3_errmsg(s.db) : "out of memory"};
        }
        sqlite3_extended_result_codes(s.db, 1);
        sqlite3_busy_timeout(s.db, static_cast<int>(wait.count()));
        // Each run is one transaction; the journal keeps the history whole however the run
        // ends, and a full sync of it is what makes a power cut harmless too.
        s.exec("PRAGMA journal_mode = DELETE");
        s.exec("PRAGMA synchronous = FULL");
        // Large pages for a new history: a day's calls fit in one, and a run reads its days
        // in few reads. A history that exists keeps its own.
        s.exec("PRAGMA page_size = 65536");
        const int begun = sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if ((begun & 0xFF) == SQLITE_BUSY) {
            throw Failure{"another run held it for " + (wait.count() % 1000 == 0
                                                            ? std::to_string(wait.count() / 1000) + " seconds"
                                                            : std::to_string(wait.count()) + " ms")};
        }
        if (begun != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(s.db)};
        }
        s.in_transaction = true;
        s.check_schema();
        s.prepare();
    } catch (const Failure& failure) {
        return HistoryError{failure.reason};
    }
    return std::nullopt;
}

void History::passed_over() {
    state_->previous.reset();
}

bool History::was_new() const {
    return state_->was_new;
}

std::int64_t History::bytes_read() const {
    return state_->bytes_read;
}

std::optional<HistoryError> History::add(CallersLog& log, const std::string& name, bool can_seek) {
    State& s = *state_;
    try {
        // Which held calls this log is starts afresh with each log.
        ++s.reading;
        s.chains.clear();
        const std::int64_t start = log.tell();
        Call first;
        Call last;
        bool any = false;
        // What the next log's head may join: this log's last call as merged.
        std::optional<Call> last_merged;
        const auto take = [&](Call& call) {
            if (!any) {
                first = call;
                any = true;
            }
            const bool head = !call.headed && call.before.none();
            const bool joined = head && s.join(call);
            if (head) {
                s.heads_read.push_back(call.bytes);
            }
            if (!joined) {
                s.merge(call);
            }
            if (call.last) {
                s.last_calls_read.insert(call.key);
                last = call;
                // A head joined as the last lines of its log may still grow there: no
                // later log's head is taken for its rest.
                last_merged = joined ? std::nullopt : std::optional<Call>(call);
            }
            return true;
        };
        // A log is known by its first call. Where its checkpoint still holds, only what
        // follows the checkpoint is read; a log one call long is read whole in any case.
        std::int64_t from = start;
        if (can_seek) {
            Call probe;
            bool probed = false;
            // The log's first calls, up to its first with a header: the calls that a later
            // byte-identical call of the same log must not be taken for once the reading
            // starts at the checkpoint.
            std::vector<Call> opening;
            if (!read_calls(log, Key{}, [&](Call& call) {
                    if (!probed) {
                        probe = call;
                        probed = true;
                    }
                    opening.push_back(call);
                    return call.tallies.counts.find(static_cast<char>(CallTallies::header_line)) == std::string::npos &&
                           !call.last;
                })) {
                throw Failure{""};
            }
            std::optional<Checkpoint> checkpoint;
            if (probed && !probe.last) {
                s.load_checkpoint.reset();
                s.load_checkpoint.bind_blob(1, key_blob(probe.content));
                if (s.load_checkpoint.step()) {
                    checkpoint = Checkpoint{s.load_checkpoint.integer(0), s.load_checkpoint.key(1),
                                            std::string(s.load_checkpoint.blob(2))};
                    s.load_checkpoint.reset();
                }
            }
            bool resumed = false;
            if (checkpoint && checkpoint->offset > start) {
                log.resume_at(checkpoint->offset);
                bool checked = false;
                if (!read_calls(log, checkpoint->before, [&](Call& call) {
                        if (!checked) {
                            checked = true;
                            resumed = call.bytes.starts_with(checkpoint->tail);
                            if (!resumed) {
                                return false;
                            }
                            first = probe;
                            any = true;
                            // Before any call after the checkpoint: one of them may be
                            // their twin. The held calls they are, by content too, where
                            // a shorter form gave the held one another key.
                            for (const Call& opened : opening) {
                                Day& day = s.day(opened.day);
                                day.taken.insert(opened.key);
                                if (const auto held = day.untaken_with_content(opened.content, true)) {
                                    day.taken.insert(*held);
                                }
                            }
                            // Its head is read in this run, if not again.
                            if (!probe.headed) {
                                s.heads_read.push_back(probe.bytes);
                            }
                        }
                        return take(call);
                    })) {
                    throw Failure{""};
                }
            }
            if (resumed) {
                from = checkpoint->offset;
            } else {
                log.seek(start);
            }
        }
        if (from == start && !read_calls(log, Key{}, take)) {
            throw Failure{""};
        }
        s.bytes_read = log.tell() - from;
        if (!any) {
            return std::nullopt;
        }
        s.previous = std::move(last_merged);
        s.store_checkpoint.reset();
        s.store_checkpoint.bind_blob(1, key_blob(first.content))
            .bind(2, name)
            .bind(3, last.offset)
            .bind_blob(4, key_blob(last.before))
            .bind_blob(5, last.bytes)
            .run();
    } catch (const Failure& failure) {
        return HistoryError{failure.reason};
    }
    return std::nullopt;
}

// Without the days, SQLite sums them: a nightly run then costs little more for a history
// of many years than for a new one.
void History::State::sum_up(const DateWindow& window, HistoryTotals& totals) const {
    std::string sums;
    for (const std::string& column : columns) {
        sums += (sums.empty() ? "" : ", ") + ("sum(" + column + ")");
    }
    const std::string since = window.since ? day_text(day_key(*window.since)) : "0000-00-00";
    const std::string until = window.until ? day_text(day_key(*window.until)) : "9999-99-99";
    const auto tallies_of = [&](const std::string& where, ExactTallies& into) {
        Statement rows(db, "SELECT " + sums + " FROM days WHERE " + where);
        rows.bind(1, since).bind(2, until);
        if (rows.step()) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                count_at(into, c) =
                    static_cast<std::uint64_t>(std::max<std::int64_t>(rows.integer(static_cast<int>(c)), 0));
            }
            rows.reset();
        }
    };
    const auto span_of = [&](const std::string& where, std::optional<WindowDate>& first,
                             std::optional<WindowDate>& last) {
        Statement rows(db, "SELECT min(day), max(day) FROM days WHERE calls > 0 AND day != 'undated' AND " + where);
        rows.bind(1, since).bind(2, until);
        if (rows.step()) {
            const std::uint32_t from = day_of_text(rows.text(0));
            const std::uint32_t to = day_of_text(rows.text(1));
            first = from == 0 ? std::nullopt : std::optional<WindowDate>(date_of_key(from));
            last = to == 0 ? std::nullopt : std::optional<WindowDate>(date_of_key(to));
            rows.reset();
        }
    };
    ExactTallies undated;
    tallies_of("day = 'undated' AND ?1 <= ?2", undated);
    span_of("?1 <= ?2", totals.first, totals.last);
    std::optional<WindowDate> first_inside = totals.first;
    std::optional<WindowDate> last_inside = totals.last;
    tallies_of("day != 'undated' AND day BETWEEN ?1 AND ?2", totals.exact);
    if (window.given()) {
        ExactTallies dated;
        tallies_of("day != 'undated' AND ?1 <= ?2", dated);
        totals.calls = dated.totalCallers + undated.totalCallers;
        span_of("day BETWEEN ?1 AND ?2", first_inside, last_inside);
    } else {
        totals.calls = totals.exact.totalCallers + undated.totalCallers;
        tambrix::add(totals.exact, undated);
    }
    totals.findings = {window.given() ? undated.totalCallers : 0, first_inside, last_inside, totals.first, totals.last};
}

std::optional<HistoryError> History::totals(const DateWindow& window, bool by_day, HistoryTotals& totals) {
    State& s = *state_;
    try {
        s.flush_all();
        if (!by_day) {
            totals = {};
            s.sum_up(window, totals);
            Statement logs(s.db, "SELECT count(*) FROM logs");
            totals.logs = logs.step() ? static_cast<std::uint64_t>(logs.integer(0)) : 0;
            logs.reset();
            return std::nullopt;
        }
        std::string sql = "SELECT day";
        for (const std::string& column : s.columns) {
            sql += ", " + column;
        }
        Statement rows(s.db, sql + " FROM days ORDER BY day");
        totals = {};
        while (rows.step()) {
            const std::uint32_t day = day_of_text(rows.text(0));
            ExactTallies& tallies = day == 0 ? totals.days.undated : totals.days.day(date_of_key(day));
            for (std::size_t c = 0; c < s.columns.size(); ++c) {
                count_at(tallies, c) =
                    static_cast<std::uint64_t>(std::max<std::int64_t>(rows.integer(static_cast<int>(c + 1)), 0));
            }
        }
        const auto date = [](std::span<const DayTally> days, bool last) {
            std::optional<WindowDate> found;
            for (const DayTally& day : days) {
                if (day.tallies.totalCallers != 0) {
                    found = day.date;
                    if (!last) {
                        break;
                    }
                }
            }
            return found;
        };
        const std::span<const DayTally> all = totals.days.days;
        const std::span<const DayTally> inside = totals.days.within(window);
        totals.calls = totals.days.undated.totalCallers;
        for (const DayTally& day : all) {
            totals.calls += day.tallies.totalCallers;
        }
        totals.exact = totals.days.in(window);
        if (!window.given()) {
            tambrix::add(totals.exact, totals.days.undated);
        }
        totals.first = date(all, false);
        totals.last = date(all, true);
        totals.findings = {window.given() ? totals.days.undated.totalCallers : 0, date(inside, false),
                           date(inside, true), totals.first, totals.last};
        Statement logs(s.db, "SELECT count(*) FROM logs");
        totals.logs = logs.step() ? static_cast<std::uint64_t>(logs.integer(0)) : 0;
        logs.reset();
    } catch (const Failure& failure) {
        return HistoryError{failure.reason};
    }
    return std::nullopt;
}

std::optional<HistoryError> History::commit() {
    State& s = *state_;
    try {
        s.flush_all();
        s.exec("COMMIT");
        s.in_transaction = false;
    } catch (const Failure& failure) {
        return HistoryError{failure.reason};
    }
    return std::nullopt;
}

}  // namespace tambrix
