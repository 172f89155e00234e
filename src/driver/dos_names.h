#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"

namespace tambrix {

// A board is a DOS program: it writes CALLERS.LOG and reads GENERAL.BUL, in upper case.
// Where a file system keeps the letter case of names, those are other names than the ones
// this program uses, so a file it reads or replaces is taken under the name that the folder
// already holds, ignoring ASCII letter case.
struct DosName {
    std::string name;  // the name to use
    // Two or more entries that equal the name ignoring case, none of them exactly: which
    // one is meant cannot be told, and `name` is not to be used.
    std::vector<std::string> rivals;
};

// For a `name` that nothing stands under in a folder with these `entries` (none where the
// folder cannot be listed): the one entry equal to it ignoring ASCII case, else `name`.
DosName dos_name(std::string_view name, std::span<const std::string> entries);

// The name `name` goes by in `folder`, as dos_name() finds it: itself unless nothing stands
// under it. For no_folder, `name`.
DosName dos_name_in(Files& files, FolderId folder, const std::string& name);

// The rivals as an error line gives them: "the folder has it as A and B" (sorted).
std::string rivals_reason(std::span<const std::string> rivals);

}  // namespace tambrix
