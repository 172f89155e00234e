#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tambrix {

// Whether a path names its file without regard to the current directory, so that no
// directory may be put before it: "/srv/bbs" on POSIX; on Windows also "D:\BBS", "D:BBS"
// (the current directory of drive D:), "\BBS" and "\\server\share".
bool path_is_absolute(std::string_view path);

// Whether the path ends in a separator of the platform's paths ('/'; on Windows '\' too).
bool ends_in_separator(std::string_view path);

// The separator put between a folder and a name in it, so that a path shows one kind: '/'
// on POSIX; on Windows the one the folder's name already uses (its first), else a backslash.
char separator_after(std::string_view directory);

// A name taken from `directory`, as a chdir there would take it: an absolute name as it is.
// Every path a message shows is joined here.
std::string in_directory(std::string_view directory, std::string_view name);

// How messages name the files of a folder that a run holds: as the user would give them from
// where the program was started.
struct ShownFolder {
    std::optional<std::string> outer;  // the folder as given from there (-C); none: there itself
    std::optional<std::string> inner;  // a folder as given from `outer` (-o); none: `outer` itself
    // `name` in the folder. An empty name stays empty, for the message to quote it.
    [[nodiscard]] std::string name_of(std::string_view name) const;
};

// A path as it is shown: on Windows, where '/' and '\' both separate, every separator made
// the first one the path has, the kind its user typed first ("D:/BBS/NODIR/general.bul" for
// -C D:/BBS -o NODIR; "D:\BBS\..\NODIR\general.bul" for -C D:\BBS -o ../NODIR); on POSIX,
// where '\' is a letter of a name, the path as it is.
std::string with_one_separator(std::string path);

}  // namespace tambrix
