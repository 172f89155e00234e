#pragma once

#include <memory>
#include <string>

#include "system/database_files.h"
#include "system/files.h"

namespace tambrix {

// SQLite's way to the disk for one history: the database and its journal are names taken
// from the folder that holds the database, found once from the board's folder as the run
// holds it, through `files` (src/system), so that a link is followed as a bulletin's is and
// the journal stands beside the file itself, nothing opens by a path a rename could send
// elsewhere, and a test can make any call fail. Locks are the byte ranges SQLite's own
// files use, so that a sysop's sqlite3 and a run take turns. Registered under a name of its
// own for as long as it lives.
class FolderVfs {
public:
    FolderVfs(DatabaseFiles& files, FolderId folder, const std::string& database);
    FolderVfs(const FolderVfs&) = delete;
    FolderVfs& operator=(const FolderVfs&) = delete;
    ~FolderVfs();

    // The name to open a database with (sqlite3_open_v2's zVfs); empty if it could not be
    // registered or the database's place not found, and then `failure()` says why.
    [[nodiscard]] const std::string& name() const { return name_; }
    // The database's name in its own folder, to give sqlite3_open_v2.
    [[nodiscard]] const std::string& database() const { return database_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }

    struct State;

private:
    std::unique_ptr<State> state_;
    std::string name_;
    std::string database_;
    std::string failure_;
};

}  // namespace tambrix
