/*
 * Takes '/' as the sole separator, so joined paths need no rewriting.
 */
#include "system/paths.h"

namespace tambrix {

bool path_is_absolute(std::string_view path) {
    // An empty path counts as relative.
    return path.starts_with('/');
}

bool ends_in_separator(std::string_view path) {
    return path.ends_with('/');
}

char separator_after(std::string_view /*directory*/) {
    return '/';
}

std::string with_one_separator(std::string path) {
    return path;
}

}  // namespace tambrix
