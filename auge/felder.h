// The field rules of a request: typed string fields, untyped words ("recht", "art") and the
// number fields. Pure functions on the request object; any thread may call them.
// A number field of an unusable JSON type is an internal failure (`Intern`), which the caller
// answers with "intern".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gemeinsam/json.h"

namespace auge {

using gemeinsam::Json;

struct Intern {};

// "pid": signed 32-bit; a number is cut toward zero and held to the range, true/false are
// 1/0, a string is its leading integer, absent is 0; null, arrays and objects fail.
std::expected<std::int32_t, Intern> pidFeld(const Json& anfrage, std::string_view name);

// "fid": unsigned 32-bit; as `pidFeld`, but a string fails too.
std::expected<std::uint32_t, Intern> fidFeld(const Json& anfrage, std::string_view name);

// "max", "maxBreite": real numbers; a string is its leading number.
std::expected<double, Intern> zahlFeld(const Json& anfrage, std::string_view name);

// A typed string field ("befehl", "eid", "taste", "wert"): none when absent or not a string.
std::optional<std::string> stringFeld(const Json& anfrage, std::string_view name);

// An untyped word ("recht", "art"): compared without a type check. An absent field is an
// empty optional (it matches no word); a present non-string fails.
std::expected<std::optional<std::string>, Intern> wortFeld(const Json& anfrage,
                                                            std::string_view name);

}  // namespace auge
