// The command-line scan of `auge`: "--eigen-pid" and "--tmp". Pure; called once by main.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace auge {

struct Optionen {
  std::int32_t eigenPid = 0;
  std::optional<std::string> tmpOrdner;
};

// Scans the arguments after the program name. Every argument but the last is compared with
// both option names; on a match the next one is the value (and is itself compared in turn).
// Any argument "--eigen-pid=N", the last one too, counts as "--eigen-pid" with the value N:
// a caller that writes the protection it asks for in that common form must not silently go
// without it.
Optionen scanneArgumente(std::span<const std::string> argumente);

// The leading decimal integer of a text (white space, sign, digits), held to the 32-bit
// range; 0 when there is none.
std::int32_t fuehrendeGanzzahl(std::string_view text);

// The leading real number of a text (white space, sign, digits, fraction, exponent); 0 when
// there is none.
double fuehrendeZahl(std::string_view text);

}  // namespace auge
