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
    // When an entry is the name exactly: the others that equal it ignoring case (sorted).
    // `name` is used; the sysop is told, since the board may be using one of these.
    std::vector<std::string> others;
};

// The name that `name` goes by in a folder with these `entries` (none where the folder
// cannot be listed): itself where an entry is it exactly, else the one entry equal to it
// ignoring ASCII case, else `name`.
DosName dos_name(std::string_view name, std::span<const std::string> entries);

// The name `name` goes by in `folder`, as dos_name() finds it: itself unless nothing stands
// under it, with the other spellings beside it where it stands. For no_folder, `name`.
DosName dos_name_in(Files& files, FolderId folder, const std::string& name);

// The rivals as an error line gives them: "the folder has it as A and B" (sorted).
std::string rivals_reason(std::span<const std::string> rivals);

// The warning line for a name used beside others in other letter cases, without the
// program's name: "bbs/general.bul is written, not GENERAL.BUL beside it"; `shown` is the
// name as used, `verb` what the run does with it ("read", "written").
std::string others_note(std::string_view shown, std::string_view verb, std::span<const std::string> others);

}  // namespace tambrix
