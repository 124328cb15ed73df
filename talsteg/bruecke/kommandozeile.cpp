// The flag rules, written out: the standard library has no parser with these rules.
#include "talsteg/bruecke/kommandozeile.h"

#include <limits>

#include <fmt/format.h>

namespace talsteg {

namespace {

int ziffernWert(char z) {
  if (z >= '0' && z <= '9') return z - '0';
  if (z >= 'a' && z <= 'z') return z - 'a' + 10;
  if (z >= 'A' && z <= 'Z') return z - 'A' + 10;
  return 99;
}

}  // namespace

std::variant<std::int64_t, std::string> leseGanzzahl(const std::string& text) {
  std::string_view s = text;
  bool negativ = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativ = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::string("parse error");
  int basis = 10;
  bool praefix = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') basis = 16, praefix = true;
    else if (p == 'o') basis = 8, praefix = true;
    else if (p == 'b') basis = 2, praefix = true;
    else basis = 8;  // a leading 0 means octal
  }
  if (praefix) s.remove_prefix(2);
  // "_" may follow a base prefix or a digit and must be followed by a digit.
  bool vorigeZiffer = praefix;
  bool ziffern = false;
  std::uint64_t wert = 0;
  const std::uint64_t grenze =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negativ ? 1 : 0);
  bool zuGross = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!vorigeZiffer) return std::string("parse error");
      vorigeZiffer = false;
      continue;
    }
    const int w = ziffernWert(s[i]);
    if (w >= basis) return std::string("parse error");
    vorigeZiffer = true;
    ziffern = true;
    const auto b = static_cast<std::uint64_t>(basis);
    const auto z = static_cast<std::uint64_t>(w);
    if (zuGross || wert > (grenze - z) / b) {
      zuGross = true;  // keep checking the syntax
    } else {
      wert = wert * b + z;
    }
  }
  if (!ziffern || !vorigeZiffer) return std::string("parse error");
  if (zuGross) return std::string("value out of range");
  if (negativ) return static_cast<std::int64_t>(0 - wert);
  return static_cast<std::int64_t>(wert);
}

std::string optionsListe() {
  return "Usage of talsteg:\n"
         "  -daten string\n"
         "    \tDatenordner (absolut)\n"
         "  -port int\n"
         "    \tPort auf 127.0.0.1 (0 = frei)\n";
}

Kommandozeile leseKommandozeile(const std::vector<std::string>& argumente) {
  Optionen optionen;
  for (std::size_t i = 0; i < argumente.size(); ++i) {
    const std::string& arg = argumente[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-option ends the options
    std::size_t striche = 1;
    if (arg[1] == '-') {
      striche = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string name = arg.substr(striche);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return AufrufFehler{fmt::format("bad flag syntax: {}", arg)};
    }
    std::string wert;
    bool mitWert = false;
    if (const auto gleich = name.find('='); gleich != std::string::npos) {
      wert = name.substr(gleich + 1);
      name.resize(gleich);
      mitWert = true;
    }
    if (name != "daten" && name != "port") {
      if (name == "h" || name == "help") return HilfeGewuenscht{};
      return AufrufFehler{fmt::format("flag provided but not defined: -{}", name)};
    }
    if (!mitWert) {
      if (i + 1 >= argumente.size()) {
        return AufrufFehler{fmt::format("flag needs an argument: -{}", name)};
      }
      wert = argumente[++i];
    }
    if (name == "daten") {
      optionen.daten = wert;
    } else {
      auto zahl = leseGanzzahl(wert);
      if (auto* text = std::get_if<std::string>(&zahl)) {
        return AufrufFehler{
            fmt::format("invalid value \"{}\" for flag -{}: {}", wert, name, *text)};
      }
      optionen.port = std::get<std::int64_t>(zahl);
    }
  }
  return optionen;
}

}  // namespace talsteg
