// The suite's JSON text form. Values are nlohmann::ordered_json, so an object keeps the order
// its members were added in: records add their fields in declaration order, and `karte`
// builds key-value collections with their keys sorted by byte order.
// Strings are escaped for safe embedding: "<", ">", "&", U+2028 and U+2029 as \u escapes,
// control characters escaped, every byte that is not valid UTF-8 as \ufffd. No blanks, no
// trailing newline (the caller adds it). Pure functions; any thread may call them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace gemeinsam {

using Json = nlohmann::ordered_json;

// The compact text of a value.
std::string jsonText(const Json& wert);

// Appends the quoted, escaped form of one string.
void jsonString(std::string_view text, std::string& ziel);

// An object whose members are sorted by the byte order of their keys, whatever order
// they are given in. A key given twice keeps its last value.
Json karte(std::initializer_list<std::pair<std::string, Json>> eintraege);

}  // namespace gemeinsam
