#include "system/database_files.h"

namespace tambrix {

// Windows: SQLite's own files there open by name, where the run's folder is not held open
// by a handle that names can be taken from.
std::unique_ptr<DatabaseFiles> platform_database_files() {
    return nullptr;
}

}  // namespace tambrix
