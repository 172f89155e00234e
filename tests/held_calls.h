#pragma once

// What a history holds, as a sysop's sqlite3 finds it: SQLite's own files on its path.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace tambrix::test {

// The calls the history at `path` holds, as a new connection finds them: a hot journal
// left by a killed run is rolled back first.
inline std::int64_t calls_held(const std::string& path, std::string& integrity) {
    sqlite3* db = nullptr;
    std::int64_t calls = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT coalesce(sum(calls), 0) FROM days", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            calls = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return calls;
}

}  // namespace tambrix::test
