#include "ocr/schnitt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace ocr {
namespace {

// A run of rows [anfang, ende) that are all empty or all inked.
struct Lauf {
  int anfang = 0;
  int ende = 0;
  int hoehe() const { return ende - anfang; }
};

// A run of empty rows with ink above and below it, and the share of the page's ink above it.
struct Luecke {
  Lauf zeilen;
  double anteilDarueber = 0;
};

// The number of ink pixels in each row: dark pixels, and those of the page's thresholded image
// when it has one, which is what the recogniser's layout analysis sees.
std::vector<long long> tinteJeZeile(const GrauBild& bild) {
  std::vector<long long> tinte(static_cast<size_t>(bild.hoehe));
  const auto breite = static_cast<size_t>(bild.breite);
  const bool schwelle = bild.tinte.size() == bild.pixel.size();
  for (size_t zeile = 0; zeile < tinte.size(); ++zeile) {
    const std::uint8_t* p = bild.pixel.data() + zeile * breite;
    const std::uint8_t* t = schwelle ? bild.tinte.data() + zeile * breite : nullptr;
    long long n = 0;
    for (size_t i = 0; i < breite; ++i) n += p[i] < tintenGrenze || (t != nullptr && t[i] != 0) ? 1 : 0;
    tinte[zeile] = n;
  }
  return tinte;
}

// The empty runs between two inked runs that are wide enough for a cut: at least a thirtieth
// of an inch (the gap inside a colon or above an umlaut stays below that at text sizes), and at
// least half as tall as the taller of the two inked runs beside it, which keeps the gaps inside
// large letters and between tightly set lines uncut.
std::vector<Luecke> breiteLuecken(const std::vector<long long>& tinte, double punkteProZoll) {
  std::vector<Lauf> leer;
  std::vector<Lauf> voll;
  const int hoehe = static_cast<int>(tinte.size());
  for (int anfang = 0; anfang < hoehe;) {
    const bool istLeer = tinte[static_cast<size_t>(anfang)] == 0;
    int ende = anfang + 1;
    while (ende < hoehe && (tinte[static_cast<size_t>(ende)] == 0) == istLeer) ++ende;
    (istLeer ? leer : voll).push_back(Lauf{anfang, ende});
    anfang = ende;
  }
  long long gesamt = 0;
  for (const long long n : tinte) gesamt += n;
  const double mindestens = std::max(2.0, punkteProZoll / 30);

  std::vector<Luecke> luecken;
  long long darueber = 0;
  size_t naechsteVolle = 0;
  for (const Lauf& l : leer) {
    // The inked runs directly above and below this empty run, if any.
    std::optional<Lauf> oben;
    while (naechsteVolle < voll.size() && voll[naechsteVolle].ende <= l.anfang) {
      oben = voll[naechsteVolle];
      for (int z = oben->anfang; z < oben->ende; ++z) darueber += tinte[static_cast<size_t>(z)];
      ++naechsteVolle;
    }
    if (!oben || naechsteVolle == voll.size()) continue;  // a margin, not a gap between lines
    const Lauf unten = voll[naechsteVolle];
    if (l.hoehe() < mindestens) continue;
    if (2 * l.hoehe() < std::max(oben->hoehe(), unten.hoehe())) continue;
    luecken.push_back(Luecke{l, static_cast<double>(darueber) / static_cast<double>(gesamt)});
  }
  return luecken;
}

}  // namespace

std::vector<Streifen> schneide(const GrauBild& bild, int anzahl) {
  const std::vector<Streifen> ganz{ganzesBild(bild)};
  if (anzahl < 2 || bild.breite < 1 || bild.hoehe < 1 ||
      bild.pixel.size() != static_cast<size_t>(bild.breite) * static_cast<size_t>(bild.hoehe)) {
    return ganz;
  }
  const auto luecken = breiteLuecken(tinteJeZeile(bild), bild.punkteProZoll);

  // For each even share k / anzahl the gap whose ink above comes closest to it, within half a
  // share either way, below the previous cut's gap never.
  const double spielraum = 0.5 / anzahl;
  std::vector<Lauf> schnitte;
  size_t ab = 0;
  for (int k = 1; k < anzahl; ++k) {
    const double ziel = static_cast<double>(k) / anzahl;
    std::optional<size_t> beste;
    for (size_t i = ab; i < luecken.size(); ++i) {
      const double abweichung = std::abs(luecken[i].anteilDarueber - ziel);
      if (abweichung > spielraum) continue;
      if (!beste || abweichung < std::abs(luecken[*beste].anteilDarueber - ziel)) beste = i;
    }
    if (!beste) continue;
    schnitte.push_back(luecken[*beste].zeilen);
    ab = *beste + 1;
  }
  if (schnitte.empty()) return ganz;

  std::vector<Streifen> streifen;
  int oben = 0;
  for (const Lauf& schnitt : schnitte) {
    streifen.push_back(Streifen{.oben = oben, .hoehe = schnitt.ende - oben});
    oben = schnitt.anfang;
  }
  streifen.push_back(Streifen{.oben = oben, .hoehe = bild.hoehe - oben});
  return streifen;
}

}  // namespace ocr
