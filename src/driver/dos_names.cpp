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

// "A, B and C", with `last` before the last name.
std::string listed(std::span<const std::string> names, std::string_view last) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            list += i + 1 == names.size() ? last : ", ";
        }
        list += names[i];
    }
    return list;
}

}  // namespace

DosName dos_name(std::string_view name, std::span<const std::string> entries) {
    DosName found{.name = std::string(name), .rivals = {}, .others = {}};
    std::vector<std::string> variants;
    bool exact = false;
    for (const std::string& entry : entries) {
        if (entry == name) {
            exact = true;
        } else if (same_ignoring_case(entry, name)) {
            variants.push_back(entry);
        }
    }
    std::sort(variants.begin(), variants.end());
    if (exact) {
        found.others = std::move(variants);
    } else if (variants.size() == 1) {
        found.name = variants.front();
    } else if (variants.size() > 1) {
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
        if (!found.failed) {
            // Where letter case does not count, the listing has the name as it was made and
            // nothing beside it: the name stays as given.
            DosName named = dos_name(name, files.names_in_folder(folder));
            if (named.name == name && named.rivals.empty()) {
                return named;
            }
        }
    }
    return {.name = name, .rivals = {}, .others = {}};
}

std::string rivals_reason(std::span<const std::string> rivals) {
    return "the folder has it as " + listed(rivals, " and ");
}

std::string others_note(std::string_view shown, std::string_view verb, std::span<const std::string> others) {
    return std::string(shown) + " is " + std::string(verb) + ", not " + listed(others, " or ") + " beside it";
}

}  // namespace tambrix
