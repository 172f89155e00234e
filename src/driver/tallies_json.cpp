/*
 * Builds the tallies as a JSON document in memory and prints it as text. Both overloads of
 * tallies_json go through tallies_object, then dump the result without indentation and add the
 * newline. The window pointer alone tells a filtered run from a plain one. Keys keep their
 * insertion order, so the order of the assignments is the order of the output.
 */
#include "driver/tallies_json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "driver/banner.h"

namespace tambrix {

namespace {

using Json = nlohmann::ordered_json;

Json date(int month, int day, int year) {
    Json value;
    value["month"] = month;
    value["day"] = day;
    value["year"] = year;
    return value;
}

// A bound that is not set becomes null, so its key still appears.
Json date_or_null(const std::optional<WindowDate>& bound) {
    return bound ? date(bound->month, bound->day, bound->year) : Json();
}

template <typename Table>
Json list(const Table& table) {
    // Starting from an array makes an empty table print as [] and not as null.
    Json value = Json::array();
    for (const std::uint64_t count : table) {
        value.push_back(count);
    }
    return value;
}

Json tallies_object(const ExactTallies& tallies, const DateRange& dates, const DateWindow* window,
                    std::uint64_t undated) {
    Json object;
    object["program"] = "tambrix";
    object["version"] = program_version;
    object["period"]["from"] = date(dates.bmonth, dates.bday, dates.byear);
    object["period"]["to"] = date(dates.emonth, dates.eday, dates.eyear);
    if (window != nullptr) {
        object["period"]["window"]["since"] = date_or_null(window->since);
        object["period"]["window"]["until"] = date_or_null(window->until);
        object["period"]["undated"] = undated;
    }
    object["callers"] = tallies.totalCallers;
    object["ansi"] = tallies.ansicount;
    // As the general page has it: more ANSI lines than callers make a negative count.
    object["mono"] = static_cast<std::int64_t>(tallies.totalCallers - tallies.ansicount);
    object["nodes"] = list(tallies.nodetally);
    object["hours"] = list(tallies.timetally);
    // Finish with this reference before adding another key to object: ordered_json keeps its
    // members in a vector, which may move them as it grows.
    Json& rates_object = object["rates"];
    rates_object = Json::object();
    for (std::size_t r = 0; r < rates.size(); ++r) {
        rates_object[std::to_string(rates[r])] = tallies.baudtally[r];
    }
    object["bulletins"] = list(tallies.bull);
    Json& doors = object["doors"];
    doors = Json::object();
    for (std::size_t d = 0; d < tallies.doortally.size(); ++d) {
        // The index picks the letter: 0 gives "A", 2 gives "C".
        doors[std::string(1, static_cast<char>('A' + d))] = tallies.doortally[d];
    }
    return object;
}

}  // namespace

std::string tallies_json(const ExactTallies& tallies, const DateRange& dates) {
    // Without a window the 0 is not printed.
    return tallies_object(tallies, dates, nullptr, 0).dump() + "\n";
}

std::string tallies_json(const ExactTallies& tallies, const DateRange& dates, const DateWindow& window,
                         std::uint64_t undated) {
    return tallies_object(tallies, dates, &window, undated).dump() + "\n";
}

}  // namespace tambrix
