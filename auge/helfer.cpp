#include "auge/helfer.h"

#include <unistd.h>

#include <cmath>
#include <limits>

#include "gemeinsam/utf8.h"

namespace auge {

Json fehler(std::string_view wort) {
  Json antwort = Json::object();
  antwort["ok"] = false;
  antwort["fehler"] = std::string(wort);
  return antwort;
}

Json erfolg() {
  Json antwort = Json::object();
  antwort["ok"] = true;
  return antwort;
}

std::int64_t runde(double wert) {
  if (std::isnan(wert)) return 0;
  const double gerundet = std::round(wert);
  // 2^63 is exactly representable; everything at or beyond it saturates.
  constexpr double grenze = 9223372036854775808.0;
  if (gerundet >= grenze) return std::numeric_limits<std::int64_t>::max();
  if (gerundet < -grenze) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(gerundet);
}

bool istEigen(Kontext& kontext, std::int32_t pid) {
  if (pid <= 0) return true;
  if (pid == ::getpid() || pid == kontext.eigenPid || pid == kontext.elternPid) return true;
  const std::optional<std::string> bundle = kontext.plattform.bundleKennung(pid);
  if (!bundle || bundle->size() < eigenesBundlePraefix.size()) return false;
  for (std::size_t i = 0; i < eigenesBundlePraefix.size(); ++i) {
    char c = (*bundle)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != eigenesBundlePraefix[i]) return false;
  }
  return true;
}

Json rahmenVon(const Rechteck& rahmen) {
  Json ergebnis = Json::object();
  ergebnis["x"] = runde(rahmen.x);
  ergebnis["y"] = runde(rahmen.y);
  ergebnis["b"] = runde(rahmen.breite);
  ergebnis["h"] = runde(rahmen.hoehe);
  return ergebnis;
}

std::string textAus(std::string_view wert, std::size_t grenze) {
  std::string ergebnis;
  ergebnis.reserve(std::min(wert.size(), grenze * 4));
  std::size_t einheiten = 0;
  std::size_t pos = 0;
  while (pos < wert.size()) {
    const gemeinsam::CodePunkt cp = gemeinsam::dekodiere(wert, pos);
    pos += cp.laenge;
    const std::size_t breite = cp.punkt > 0xFFFF ? 2 : 1;
    if (einheiten + breite > grenze) break;
    einheiten += breite;
    if (cp.punkt == U'\n') {
      ergebnis.push_back(' ');
    } else {
      gemeinsam::kodiere(cp.punkt, ergebnis);
    }
  }
  return ergebnis;
}

std::optional<std::string> text(const AttributWert& wert, std::size_t grenze) {
  if (const auto* s = std::get_if<std::string>(&wert)) return textAus(*s, grenze);
  return std::nullopt;
}

std::optional<std::string> text(const std::optional<std::string>& wert, std::size_t grenze) {
  if (!wert) return std::nullopt;
  return textAus(*wert, grenze);
}

std::optional<std::string> attrText(Kontext& kontext, const ElementRef& element,
                                    std::string_view name, std::size_t grenze) {
  if (!element) return std::nullopt;
  const auto wert = kontext.plattform.attribut(element, name);
  if (!wert) return std::nullopt;
  return text(*wert, grenze);
}

}  // namespace auge
