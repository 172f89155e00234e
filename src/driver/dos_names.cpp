#include "driver/dos_names.h"

#include <algorithm>

namespace tambrix {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: DOS names are ASCII, and a byte of UTF-8 is no letter to fold.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

DosName dos_name(std::string_view name, std::span<const std::string> entries) {
    DosName found{.name = std::string(name), .rivals = {}};
    std::vector<std::string> variants;
    for (const std::string& entry : entries) {
        if (entry == name) {
            // Made meanwhile: the name as it is.
            return found;
        }
        if (same_ignoring_case(entry, name)) {
            variants.push_back(entry);
        }
    }
    if (variants.size() == 1) {
        found.name = variants.front();
    } else if (variants.size() > 1) {
        std::sort(variants.begin(), variants.end());
        found.rivals = std::move(variants);
    }
    return found;
}

DosName dos_name_in(Files& files, FolderId folder, const std::string& name) {
    if (folder != no_folder) {
        const LookUp found = files.look_up(folder, name);
        if (!found.failed && found.kind == FileKind::missing) {
            return dos_name(name, files.names_in_folder(folder));
        }
    }
    return {.name = name, .rivals = {}};
}

std::string rivals_reason(std::span<const std::string> rivals) {
    std::string reason = "the folder has it as ";
    for (std::size_t i = 0; i < rivals.size(); ++i) {
        if (i > 0) {
            reason += i + 1 == rivals.size() ? " and " : ", ";
        }
        reason += rivals[i];
    }
    return reason;
}

}  // namespace tambrix
