/*
 * Builds a temporary file's name from a process id and an attempt number, and reads the id back
 * from such a name; the format string and the constants spell out one layout, so they must change
 * together.
 */
#include "system/temporary_names.h"

#include <cstdio>

namespace tambrix {

namespace {

constexpr std::string_view prefix = ".tambrix-";
constexpr std::string_view suffix = ".tmp";
constexpr std::size_t pid_digits = 10;
constexpr std::size_t attempt_digits = 2;

bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string temporary_name(std::uint32_t pid, int attempt) {
    char name[temporary_name_length + 1];
    // Process 4321 on attempt 7 gives ".tambrix-0000004321-07.tmp"; the remainder holds the
    // attempt to two digits, so attempt 100 repeats the name of attempt 0.
    std::snprintf(name, sizeof name, ".tambrix-%010u-%02u.tmp", static_cast<unsigned>(pid),
                  static_cast<unsigned>(attempt) % 100U);
    return name;
}

std::optional<std::uint32_t> temporary_name_owner(std::string_view entry) {
    // The exact length keeps the substr calls below in range.
    if (entry.size() != temporary_name_length || !entry.starts_with(prefix) || !entry.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view pid = entry.substr(prefix.size(), pid_digits);
    const std::string_view dash = entry.substr(prefix.size() + pid_digits, 1);
    const std::string_view attempt = entry.substr(prefix.size() + pid_digits + 1, attempt_digits);
    if (dash != "-" || !all_digits(pid) || !all_digits(attempt)) {
        return std::nullopt;
    }
    // Ten digits reach 9999999999, past the 4294967295 that 32 bits hold, hence the wider sum.
    std::uint64_t value = 0;
    for (const char c : pid) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace tambrix
