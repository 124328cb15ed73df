#include "ocr/spalten.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ocr {
namespace {

// A wide empty band between two parts of a region is at least this many median line heights
// tall; the gaps between the lines of a paragraph stay below it.
constexpr double bandLuecke = 0.8;

// A group of lines holds running text when it has at least this many lines, whose median word
// count and median width (as a share of the group's width) reach these values.
constexpr size_t textZeilen = 3;
constexpr size_t textWorte = 4;
constexpr double textBreite = 0.5;

double oben(const Beobachtung& b) { return 1 - (b.y + b.hoehe); }
double unten(const Beobachtung& b) { return 1 - b.y; }
double rechts(const Beobachtung& b) { return b.x + b.breite; }

size_t worte(const std::string& text) {
  size_t n = 0;
  bool imWort = false;
  for (const char c : text) {
    const bool leer = c == ' ' || c == '\t';
    if (!leer && !imWort) ++n;
    imWort = !leer;
  }
  return n;
}

template <typename T>
T median(std::vector<T> werte) {
  const auto mitte = werte.begin() + static_cast<std::ptrdiff_t>(werte.size() / 2);
  std::nth_element(werte.begin(), mitte, werte.end());
  return *mitte;
}

using Gruppe = std::vector<Beobachtung>;

// The region split at its gutters, left to right: vertical runs that at most a tenth of its
// lines cross (a caption or a pull quote may stand across a gutter). Those few crossing lines
// form the last group, `quer`, read after the columns.
struct Teilung {
  std::vector<Gruppe> gruppen;
  Gruppe quer;
};

Teilung nebeneinander(Gruppe region) {
  constexpr int faecher = 1000;
  double links = 1;
  double rechtsAussen = 0;
  for (const auto& b : region) {
    links = std::min(links, b.x);
    rechtsAussen = std::max(rechtsAussen, rechts(b));
  }
  Teilung teilung;
  const double spanne = rechtsAussen - links;
  if (!(spanne > 0) || !std::isfinite(spanne)) {
    teilung.gruppen.push_back(std::move(region));
    return teilung;
  }
  // Clamped before the conversion: a box with a negative width may reach past the span.
  const auto fach = [&](double x) {
    const double f = (x - links) / spanne * faecher;
    return std::isfinite(f) ? static_cast<int>(std::clamp(f, 0.0, faecher - 1.0)) : 0;
  };
  std::vector<size_t> deckung(faecher, 0);
  for (const auto& b : region) {
    for (int i = fach(b.x); i <= fach(rechts(b)); ++i) ++deckung[static_cast<size_t>(i)];
  }
  const size_t erlaubt = region.size() / 10;
  // Gutters as [anfang, ende) in bins, never at the region's edges.
  std::vector<std::pair<int, int>> rinnen;
  for (int i = 0; i < faecher;) {
    if (deckung[static_cast<size_t>(i)] > erlaubt) {
      ++i;
      continue;
    }
    int ende = i;
    while (ende < faecher && deckung[static_cast<size_t>(ende)] <= erlaubt) ++ende;
    if (i > 0 && ende < faecher) rinnen.emplace_back(i, ende);
    i = ende;
  }
  teilung.gruppen.resize(rinnen.size() + 1);
  for (auto& b : region) {
    const int von = fach(b.x);
    const int bis = fach(rechts(b));
    size_t spalte = 0;
    bool kreuzt = false;
    for (const auto& [anfang, ende] : rinnen) {
      if (bis < anfang) break;
      if (von >= ende) {
        ++spalte;
        continue;
      }
      // Inside a gutter's bins without crossing it: the side the box mostly lies on.
      if (von >= anfang && bis < ende) {
        if (von + bis >= anfang + ende) ++spalte;
        break;
      }
      kreuzt = von < anfang && bis >= ende;
      if (!kreuzt && von >= anfang) ++spalte;
      break;
    }
    (kreuzt ? teilung.quer : teilung.gruppen[spalte]).push_back(std::move(b));
  }
  std::erase_if(teilung.gruppen, [](const Gruppe& g) { return g.empty(); });
  return teilung;
}

// The region split at empty horizontal bands at least `mindestens` tall, top to bottom.
std::vector<Gruppe> untereinander(Gruppe region, double mindestens) {
  std::sort(region.begin(), region.end(), [](const Beobachtung& a, const Beobachtung& b) { return oben(a) < oben(b); });
  std::vector<Gruppe> baender;
  double rand = 0;
  for (auto& b : region) {
    if (baender.empty() || oben(b) - rand >= mindestens) baender.emplace_back();
    rand = baender.back().size() == 0 ? unten(b) : std::max(rand, unten(b));
    baender.back().push_back(std::move(b));
  }
  return baender;
}

bool haeltFliesstext(const Gruppe& gruppe) {
  if (gruppe.size() < textZeilen) return false;
  double links = 1;
  double rechtsAussen = 0;
  std::vector<size_t> wortzahlen;
  std::vector<double> breiten;
  for (const auto& b : gruppe) {
    links = std::min(links, b.x);
    rechtsAussen = std::max(rechtsAussen, rechts(b));
    wortzahlen.push_back(worte(b.text));
    breiten.push_back(b.breite);
  }
  return median(wortzahlen) >= textWorte && median(breiten) >= textBreite * (rechtsAussen - links);
}

// Columns: at least two groups of running text, which hold at least two thirds of the lines.
bool sindSpalten(const Teilung& teilung) {
  const auto& gruppen = teilung.gruppen;
  size_t spalten = 0;
  size_t inSpalten = 0;
  size_t alle = teilung.quer.size();
  for (const auto& g : gruppen) {
    alle += g.size();
    if (haeltFliesstext(g)) {
      ++spalten;
      inSpalten += g.size();
    }
  }
  return spalten >= 2 && 3 * inSpalten >= 2 * alle;
}

// Appends the region in reading order to `ziel`; true when it was split into columns anywhere.
bool ordne(Gruppe& region, Gruppe& ziel) {
  if (region.size() > 1) {
    std::vector<double> hoehen;
    for (const auto& b : region) hoehen.push_back(b.hoehe);
    auto baender = untereinander(std::move(region), bandLuecke * median(hoehen));
    if (baender.size() > 1) {
      bool spalten = false;
      for (auto& b : baender) spalten = ordne(b, ziel) || spalten;
      return spalten;
    }
    region = std::move(baender.front());
    auto teilung = nebeneinander(region);
    if (teilung.gruppen.size() > 1 && sindSpalten(teilung)) {
      for (auto& g : teilung.gruppen) ordne(g, ziel);
      ordne(teilung.quer, ziel);
      return true;
    }
    region.clear();
    for (auto& g : teilung.gruppen) std::move(g.begin(), g.end(), std::back_inserter(region));
    std::move(teilung.quer.begin(), teilung.quer.end(), std::back_inserter(region));
  }
  ordneLesereihenfolge(region);
  std::move(region.begin(), region.end(), std::back_inserter(ziel));
  return false;
}

}  // namespace

void ordneNachSpalten(std::vector<Beobachtung>& beobachtungen) {
  // Only boxes with finite coordinates and text take part in the layout; with any other box the
  // page keeps the row order, which needs nothing of its comparisons.
  Gruppe mitText;
  Gruppe ohneText;
  for (auto& b : beobachtungen) {
    const bool endlich = std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.breite) && std::isfinite(b.hoehe);
    if (!endlich) {
      ordneLesereihenfolge(beobachtungen);
      return;
    }
  }
  for (const auto& b : beobachtungen) (b.text.empty() ? ohneText : mitText).push_back(b);
  Gruppe geordnet;
  // A page without columns anywhere is sorted as a whole by the row rule, exactly as before.
  if (!ordne(mitText, geordnet)) {
    ordneLesereihenfolge(beobachtungen);
    return;
  }
  std::move(ohneText.begin(), ohneText.end(), std::back_inserter(geordnet));
  beobachtungen = std::move(geordnet);
}

}  // namespace ocr
