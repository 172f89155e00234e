#pragma once

#include <string_view>

namespace tambrix {

// Whether a path names its file without regard to the current directory, so that no
// directory may be put before it: "/srv/bbs" on POSIX; on Windows also "D:\BBS", "D:BBS"
// (the current directory of drive D:), "\BBS" and "\\server\share".
bool path_is_absolute(std::string_view path);

// Whether the path ends in a separator of the platform's paths ('/'; on Windows '\' too).
bool ends_in_separator(std::string_view path);

}  // namespace tambrix
