/*
 * Joins folders and names, leaving what counts as a separator to the platform's functions.
 */
#include "system/paths.h"

namespace tambrix {

std::string in_directory(std::string_view directory, std::string_view name) {
    if (path_is_absolute(name)) {
        return with_one_separator(std::string(name));
    }
    std::string path(directory);
    if (!ends_in_separator(path)) {
        path += separator_after(directory);
    }
    return with_one_separator(path += name);
}

std::string ShownFolder::name_of(std::string_view name) const {
    // Innermost first: outer "/srv", inner "bbs" and name "a" give "bbs/a", then "/srv/bbs/a"; an
    // absolute result skips outer.
    const std::string in_inner = inner ? in_directory(*inner, name) : std::string(name);
    return outer && !in_inner.empty() ? in_directory(*outer, in_inner) : in_inner;
}

}  // namespace tambrix
