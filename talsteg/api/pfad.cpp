// Path cleaning by the usual lexical rules, and the percent-coding of targets and queries.
#include "talsteg/api/pfad.h"

namespace talsteg {

std::string saeuberePfad(std::string_view pfad) {
  if (pfad.empty()) return ".";
  const bool wurzel = pfad[0] == '/';
  std::vector<std::string_view> teile;
  std::size_t i = 0;
  while (i < pfad.size()) {
    const std::size_t ende = std::min(pfad.find('/', i), pfad.size());
    const std::string_view teil = pfad.substr(i, ende - i);
    i = ende + 1;
    if (teil.empty() || teil == ".") continue;
    if (teil == "..") {
      if (!teile.empty() && teile.back() != "..") {
        teile.pop_back();
      } else if (!wurzel) {
        teile.push_back(teil);
      }
      continue;
    }
    teile.push_back(teil);
  }
  std::string ergebnis = wurzel ? "/" : "";
  for (std::size_t k = 0; k < teile.size(); ++k) {
    if (k > 0) ergebnis.push_back('/');
    ergebnis.append(teile[k]);
  }
  if (ergebnis.empty()) return ".";
  return ergebnis;
}

std::string kanonischerPfad(std::string_view pfad) {
  if (pfad.empty()) return "/";
  std::string gewurzelt;
  gewurzelt.reserve(pfad.size() + 1);
  if (pfad[0] != '/') gewurzelt.push_back('/');
  gewurzelt.append(pfad);
  std::string sauber = saeuberePfad(gewurzelt);
  if (gewurzelt.back() == '/' && sauber != "/") sauber.push_back('/');
  return sauber;
}

namespace {

int hexWert(char z) {
  if (z >= '0' && z <= '9') return z - '0';
  if (z >= 'a' && z <= 'f') return z - 'a' + 10;
  if (z >= 'A' && z <= 'F') return z - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> entschluessele(std::string_view text, bool plusIstLeer) {
  std::string ziel;
  ziel.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char z = text[i];
    if (z == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hoch = hexWert(text[i + 1]);
      const int tief = hexWert(text[i + 2]);
      if (hoch < 0 || tief < 0) return std::nullopt;
      ziel.push_back(static_cast<char>(hoch * 16 + tief));
      i += 2;
    } else if (z == '+' && plusIstLeer) {
      ziel.push_back(' ');
    } else {
      ziel.push_back(z);
    }
  }
  return ziel;
}

std::vector<std::pair<std::string, std::string>> leseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> paare;
  while (!query.empty()) {
    const std::size_t ende = std::min(query.find('&'), query.size());
    const std::string_view stueck = query.substr(0, ende);
    query.remove_prefix(std::min(ende + 1, query.size()));
    if (stueck.empty() || stueck.find(';') != std::string_view::npos) continue;
    const std::size_t gleich = stueck.find('=');
    auto name = entschluessele(stueck.substr(0, gleich), true);
    auto wert = entschluessele(
        gleich == std::string_view::npos ? std::string_view() : stueck.substr(gleich + 1), true);
    if (!name || !wert) continue;
    paare.emplace_back(std::move(*name), std::move(*wert));
  }
  return paare;
}

std::string maskierePfad(std::string_view pfad) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string ziel;
  for (const char z : pfad) {
    const auto b = static_cast<unsigned char>(z);
    const bool frei = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (frei) {
      ziel.push_back(z);
    } else {
      ziel.push_back('%');
      ziel.push_back(kHex[b >> 4]);
      ziel.push_back(kHex[b & 15]);
    }
  }
  return ziel;
}

}  // namespace talsteg
