#pragma once

#include <string_view>

namespace tambrix {

// Whether a path names its file without regard to the current directory, so that no
// directory may be put before it: "/srv/bbs" on POSIX; on Windows also "D:\BBS", "D:BBS"
// (the current directory of drive D:), "\BBS" and "\\server\share".
bool path_is_absolute(std::string_view path);

// Whether the path ends in a separator of the platform's paths ('/'; on Windows '\' too).
bool ends_in_separator(std::string_view path);

// The separator put between a folder and a name in it, so that a path shows one kind: '/'
// on POSIX; on Windows the one the folder's name already uses (its last), else a backslash.
char separator_after(std::string_view directory);

}  // namespace tambrix
