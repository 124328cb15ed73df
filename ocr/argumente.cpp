#include "ocr/argumente.h"

#include <limits>

namespace ocr {

std::vector<std::string> teile(std::string_view text) {
  std::vector<std::string> items;
  while (true) {
    const auto komma = text.find(',');
    items.emplace_back(text.substr(0, komma));
    if (komma == std::string_view::npos) return items;
    text.remove_prefix(komma + 1);
  }
}

long long fuehrendeZahl(std::string_view item) {
  size_t i = 0;
  auto leerraum = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < item.size() && leerraum(item[i])) ++i;
  bool negativ = false;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
    negativ = item[i] == '-';
    ++i;
  }
  // Accumulate towards the sign so that the minimum is reachable, and stop at the limits.
  constexpr long long oben = std::numeric_limits<long long>::max();
  constexpr long long unten = std::numeric_limits<long long>::min();
  long long wert = 0;
  for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
    const int ziffer = item[i] - '0';
    if (negativ) {
      if (wert < (unten + ziffer) / 10) return unten;
      wert = wert * 10 - ziffer;
    } else {
      if (wert > (oben - ziffer) / 10) return oben;
      wert = wert * 10 + ziffer;
    }
  }
  return wert;
}

std::optional<Aufruf> leseAufruf(const std::vector<std::string>& argumente) {
  if (argumente.size() < 2) return std::nullopt;
  Aufruf aufruf{.pfad = argumente[0], .seiten = {}, .sprachen = {"de-DE", "en-US"}};
  for (const auto& item : teile(argumente[1])) aufruf.seiten.push_back(fuehrendeZahl(item));
  if (argumente.size() >= 3) aufruf.sprachen = teile(argumente[2]);
  return aufruf;
}

}  // namespace ocr
