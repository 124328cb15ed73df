#include "auge/kommandozeile.h"

#include <cstdlib>
#include <limits>

namespace auge {

namespace {

bool istZiffer(char c) { return c >= '0' && c <= '9'; }

std::size_t ueberspringeLeerraum(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                               text[pos] == '\r' || text[pos] == '\f' || text[pos] == '\v')) {
    ++pos;
  }
  return pos;
}

}  // namespace

std::int32_t fuehrendeGanzzahl(std::string_view text) {
  std::size_t pos = ueberspringeLeerraum(text);
  bool negativ = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negativ = text[pos] == '-';
    ++pos;
  }
  // Accumulated in 64 bits and held to the 32-bit range, so a long digit run saturates.
  std::int64_t wert = 0;
  constexpr std::int64_t grenze = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; pos < text.size() && istZiffer(text[pos]); ++pos) {
    wert = wert * 10 + (text[pos] - '0');
    if (wert > grenze) wert = grenze;
  }
  if (negativ) wert = -wert;
  if (wert > std::numeric_limits<std::int32_t>::max()) wert = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(wert);
}

double fuehrendeZahl(std::string_view text) {
  const std::size_t anfang = ueberspringeLeerraum(text);
  std::size_t pos = anfang;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t ziffern = 0;
  while (pos < text.size() && istZiffer(text[pos])) ++pos, ++ziffern;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && istZiffer(text[pos])) ++pos, ++ziffern;
  }
  if (ziffern == 0) return 0;
  // An exponent counts only when digits follow it.
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t e = pos + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && istZiffer(text[e])) {
      while (e < text.size() && istZiffer(text[e])) ++e;
      pos = e;
    }
  }
  // The span is checked above, so strtod sees no hexadecimal, "inf" or "nan" forms; out of
  // range it gives plus or minus HUGE_VAL or zero.
  const std::string zahl(text.substr(anfang, pos - anfang));
  return std::strtod(zahl.c_str(), nullptr);
}

Optionen scanneArgumente(std::span<const std::string> argumente) {
  constexpr std::string_view eigenPidMitWert = "--eigen-pid=";
  Optionen optionen;
  for (std::size_t i = 0; i < argumente.size(); ++i) {
    const std::string& argument = argumente[i];
    if (argument.starts_with(eigenPidMitWert)) {
      const std::string_view wert = std::string_view(argument).substr(eigenPidMitWert.size());
      optionen.eigenPid = fuehrendeGanzzahl(wert);
    } else if (i + 1 == argumente.size()) {
      break;
    } else if (argument == "--eigen-pid") {
      optionen.eigenPid = fuehrendeGanzzahl(argumente[i + 1]);
    } else if (argument == "--tmp") {
      optionen.tmpOrdner = argumente[i + 1];
    }
  }
  return optionen;
}

}  // namespace auge
