/*
 * Accepts both slashes as separators and settles on one kind per path, the first found, for
 * joining and display alike.
 */
#include "system/paths.h"

namespace tambrix {

namespace {

bool separator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

bool path_is_absolute(std::string_view path) {
    // One leading separator is enough, so "\\server\share" is caught here too.
    if (!path.empty() && separator(path.front())) {
        return true;
    }
    // A drive letter: put after a directory, "D:" would name no file at all.
    const bool letter = path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':';
}

bool ends_in_separator(std::string_view path) {
    return !path.empty() && separator(path.back());
}

char separator_after(std::string_view directory) {
    const std::size_t first = directory.find_first_of("/\\");
    return first == std::string_view::npos ? '\\' : directory[first];
}

std::string with_one_separator(std::string path) {
    // Chosen before the loop overwrites any separator: "D:/BBS\a" has '/' first and becomes
    // "D:/BBS/a".
    const char kind = separator_after(path);
    for (char& c : path) {
        if (separator(c)) {
            c = kind;
        }
    }
    return path;
}

}  // namespace tambrix
