#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "system/files_posix.h"

namespace tambrix {

// Where a name leads, links followed: the directory it stands in, held open, its name in it,
// and what stands there now if anything does.
struct Place {
    FileHandle directory;
    std::string name;
    bool exists = false;
    struct stat old {};
    // `name` is a link to what stands in `old`, which is no file or directory (a FIFO, a
    // device, a socket): such a thing is never replaced, only written through, and a link
    // to it may be one only the kernel can follow (/dev/stdout to a pipe).
    bool through_link = false;
};

// Follows `path`, taken from the directory `from`, as far as links go, each step from the
// directory it stands in, held open, so that a directory renamed or a link swapped meanwhile
// cannot redirect it. Fails with cannot_open and the reason where the name can lead to no
// file: a loop, a directory, another user's link in a shared directory.
Replacement find_place(PosixFiles& files, int from, const std::string& path, Place& place);

// The descriptor a folder of the interface stands for.
inline int descriptor_of(FolderId folder) {
    return folder == current_folder ? AT_FDCWD : static_cast<int>(folder);
}

}  // namespace tambrix
