#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tambrix {

// The name of a temporary file that a replacement writes beside the file it becomes:
// ".tambrix-<process id in 10 digits>-<attempt in 2 digits>.tmp", 26 characters whatever
// the file's own name, so that every name the folder allows can be replaced.
inline constexpr std::size_t temporary_name_length = 26;
std::string temporary_name(std::uint32_t pid, int attempt);
// The process id in a name of exactly that form; nothing for any other name.
std::optional<std::uint32_t> temporary_name_owner(std::string_view entry);

}  // namespace tambrix
