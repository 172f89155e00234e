/*
 * Both functions flatten their source into one vector, the two totals first and the tables after
 * them, so a comparison of the results works position by position. The order of the append calls
 * and the order of the keys in json_counts must therefore change together.
 */
#include "tally_counts.h"

#include <nlohmann/json.hpp>

namespace tambrix::test {

std::vector<std::uint64_t> tally_counts(const Tallies& tallies) {
    std::vector<std::uint64_t> counts{static_cast<std::uint64_t>(tallies.totalCallers),
                                      static_cast<std::uint64_t>(tallies.ansicount)};
    const auto append = [&counts](const auto& table) {
        for (const int n : table) {
            counts.push_back(static_cast<std::uint64_t>(n));
        }
    };
    append(tallies.timetally);
    append(tallies.nodetally);
    append(tallies.bull);
    append(tallies.baudtally);
    append(tallies.doortally);
    return counts;
}

std::vector<std::uint64_t> json_counts(const std::string& json) {
    // ordered_json keeps object members in the order of the text, while plain nlohmann::json sorts
    // them by key and would shuffle the rates and doors.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json);
    std::vector<std::uint64_t> counts{parsed["callers"].get<std::uint64_t>(), parsed["ansi"].get<std::uint64_t>()};
    for (const char* table : {"hours", "nodes", "bulletins"}) {
        for (const auto& n : parsed[table]) {
            counts.push_back(n.get<std::uint64_t>());
        }
    }
    for (const char* object : {"rates", "doors"}) {
        for (const auto& item : parsed[object].items()) {
            counts.push_back(item.value().get<std::uint64_t>());
        }
    }
    return counts;
}

}  // namespace tambrix::test
