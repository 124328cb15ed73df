// Helpers the commands of `auge` share: `istEigen`, `rahmenVon`, `text`, `attrText`, the
// failure reply and rounding. Called on the command thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auge/kontext.h"
#include "gemeinsam/json.h"

namespace auge {

using gemeinsam::Json;

// {"ok":false,"fehler":wort}.
Json fehler(std::string_view wort);

// {"ok":true}.
Json erfolg();

// The integer nearest to the value, halves away from zero; held to the 64-bit range, NaN is 0.
std::int64_t runde(double wert);

// True when the process must not be observed or operated: pid 0 or negative, the own
// process, the parent application named on the command line, the process that started auge,
// or an application with the suite's bundle prefix.
bool istEigen(Kontext& kontext, std::int32_t pid);

// {"x","y","b","h"}, each the nearest integer.
Json rahmenVon(const Rechteck& rahmen);

// A string with every line feed made a space, cut to `grenze` UTF-16 code units (a character
// that would straddle the limit is left out whole). Invalid UTF-8 bytes become U+FFFD.
std::string textAus(std::string_view wert, std::size_t grenze);

// `textAus` of the value when it is a string; none otherwise.
std::optional<std::string> text(const AttributWert& wert, std::size_t grenze);
std::optional<std::string> text(const std::optional<std::string>& wert, std::size_t grenze);

// `text` of one attribute of an element; none when the read fails.
std::optional<std::string> attrText(Kontext& kontext, const ElementRef& element,
                                    std::string_view name, std::size_t grenze);

}  // namespace auge
