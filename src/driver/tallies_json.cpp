/*
 * Turns a run's tallies into one line of JSON for other programs to read. Both tallies_json
 * overloads go through tallies_object, which builds the whole object, and differ only in whether
 * they pass a window. with_history works on the finished text instead: it parses it, adds a member
 * and writes it out again. The ordered JSON type keeps members in insertion order, so the order of
 * the assignments is the order of the output.
 */
#include "driver/tallies_json.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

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

// An open bound becomes JSON null, so the member is still there for a reader to find.
Json date_or_null(const std::optional<WindowDate>& bound) {
    return bound ? date(bound->month, bound->day, bound->year) : Json();
}

template <typename Table>
Json list(const Table& table) {
    // Made an array at once: a default value would stay null for an empty table, not become [].
    Json value = Json::array();
    for (const std::uint64_t count : table) {
        value.push_back(count);
    }
    return value;
}

// A day as ISO 8601 writes it, which sorts as the days do.
std::string iso_date(const WindowDate& date) {
    // Ten characters and the terminator for a four-digit year: 5 March 1994 gives 1994-03-05.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

Json tallies_object(const ExactTallies& tallies, const DateRange& dates, std::span<const DayTally> days,
                    const DateWindow* window, std::uint64_t undated) {
    Json object;
    object["program"] = "tambrix";
    object["version"] = program_version;
    object["period"]["from"] = date(dates.bmonth, dates.bday, dates.byear);
    object["period"]["to"] = date(dates.emonth, dates.eday, dates.eyear);
    // A null window leaves out both "window" and "undated", so their absence marks an unfiltered
    // run.
    if (window != nullptr) {
        object["period"]["window"]["since"] = date_or_null(window->since);
        object["period"]["window"]["until"] = date_or_null(window->until);
        object["period"]["undated"] = undated;
    }
    object["callers"] = tallies.totalCallers;
    object["ansi"] = tallies.ansicount;
    // As the general page has it: more ANSI lines than callers leave no one in MONO mode.
    object["mono"] = tallies.totalCallers > tallies.ansicount ? tallies.totalCallers - tallies.ansicount : 0;
    object["nodes"] = list(tallies.nodetally);
    object["hours"] = list(tallies.timetally);
    // This reference points into the object's own storage, which a new member may move: finish
    // with it before adding the next one to the object.
    Json& rates_object = object["rates"];
    rates_object = Json::object();
    // Rates and counts are paired by index, so baudtally must follow the order of rates.
    for (std::size_t r = 0; r < rates.size(); ++r) {
        rates_object[std::to_string(rates[r])] = tallies.baudtally[r];
    }
    object["bulletins"] = list(tallies.bull);
    Json& doors = object["doors"];
    doors = Json::object();
    for (std::size_t d = 0; d < tallies.doortally.size(); ++d) {
        // The index gives the letter: 0 is "A", 2 is "C".
        doors[std::string(1, static_cast<char>('A' + d))] = tallies.doortally[d];
    }
    Json& day_list = object["days"];
    day_list = Json::array();
    for (const DayTally& day : days) {
        Json entry;
        entry["date"] = iso_date(day.date);
        entry["callers"] = day.tallies.totalCallers;
        day_list.push_back(std::move(entry));
    }
    return object;
}

}  // namespace

std::string with_history(const std::string& json, const HistoryTotals& history) {
    const auto day = [](const std::optional<WindowDate>& date) -> Json {
        if (!date) {
            return {};
        }
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
        return text;
    };
    // Parsing accepts the final newline but does not keep it, so it is added again below. Text
    // that is not JSON makes parse throw.
    Json object = Json::parse(json);
    object["history"]["calls"] = history.calls;
    object["history"]["first"] = day(history.first);
    object["history"]["last"] = day(history.last);
    object["history"]["logs"] = history.logs;
    return object.dump() + "\n";
}

std::string tallies_json(const ExactTallies& tallies, const DateRange& dates, std::span<const DayTally> days) {
    return tallies_object(tallies, dates, days, nullptr, 0).dump() + "\n";
}

std::string tallies_json(const ExactTallies& tallies, const DateRange& dates, std::span<const DayTally> days,
                         const DateWindow& window, std::uint64_t undated) {
    return tallies_object(tallies, dates, days, &window, undated).dump() + "\n";
}

}  // namespace tambrix
