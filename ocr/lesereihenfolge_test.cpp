#include "ocr/lesereihenfolge.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace ocr {
namespace {

Beobachtung kasten(double x, double y, double hoehe, std::string text = "") {
  return Beobachtung{.x = x, .y = y, .breite = 0.1, .hoehe = hoehe, .text = std::move(text)};
}

std::vector<std::string> texte(const std::vector<Beobachtung>& liste) {
  std::vector<std::string> ergebnis;
  for (const auto& b : liste) ergebnis.push_back(b.text);
  return ergebnis;
}

TEST(KommtZuerst, Tabelle) {
  const struct {
    const char* fall;
    Beobachtung a, b;
    bool aZuerst, bZuerst;  // kommtZuerst(a, b), kommtZuerst(b, a)
  } faelle[] = {
      // centres 0.525 and 0.54: 0.015 <= 0.5 * 0.05, one row: left first
      {"gleiche Zeile, a links", kasten(0.1, 0.5, 0.05), kasten(0.5, 0.515, 0.05), true, false},
      {"gleiche Zeile, a rechts", kasten(0.6, 0.5, 0.05), kasten(0.2, 0.51, 0.05), false, true},
      // centre higher by more than half the smaller height: higher first, though further right
      {"hoeher aber rechts", kasten(0.8, 0.6, 0.05), kasten(0.1, 0.5, 0.05), true, false},
      {"tiefer aber links", kasten(0.1, 0.3, 0.05), kasten(0.8, 0.5, 0.05), false, true},
      // the smaller height sets the threshold: 0.02 > 0.5 * 0.02, although 0.02 <= 0.5 * 0.1
      {"kleinere Hoehe zaehlt", kasten(0.1, 0.52, 0.02), kasten(0.9, 0.5, 0.1), false, true},
      // exactly at the threshold is still the same row: 0.125 is not > 0.5 * 0.25
      {"genau an der Schwelle", kasten(0.1, 0.0, 0.25), kasten(0.5, 0.125, 0.25), true, false},
      // same row, same left edge: the second-named one first in both orders
      {"gleicher linker Rand", kasten(0.3, 0.5, 0.05), kasten(0.3, 0.5, 0.05), false, false},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(kommtZuerst(f.a, f.b), f.aZuerst) << f.fall;
    EXPECT_EQ(kommtZuerst(f.b, f.a), f.bZuerst) << f.fall;
  }
}

TEST(OrdneLesereihenfolge, ZeilenVonObenNachUntenUndInDerZeileVonLinksNachRechts) {
  std::vector<Beobachtung> seite{
      kasten(0.55, 0.10, 0.03, "unten rechts"), kasten(0.05, 0.90, 0.03, "Titel"),
      kasten(0.55, 0.505, 0.03, "mitte rechts"), kasten(0.05, 0.10, 0.03, "unten links"),
      kasten(0.05, 0.50, 0.03, "mitte links"),
  };
  ordneLesereihenfolge(seite);
  EXPECT_EQ(texte(seite), (std::vector<std::string>{"Titel", "mitte links", "mitte rechts", "unten links",
                                                    "unten rechts"}));
}

TEST(OrdneLesereihenfolge, BehaeltDieReihenfolgeUntrennbarerKaesten) {
  std::vector<Beobachtung> seite{kasten(0.2, 0.5, 0.05, "a"), kasten(0.2, 0.5, 0.05, "b"),
                                 kasten(0.2, 0.5, 0.05, "c")};
  ordneLesereihenfolge(seite);
  EXPECT_EQ(texte(seite), (std::vector<std::string>{"a", "b", "c"}));
}

// Sets on which the comparison is neither transitive nor irreflexive: a staircase where each
// step shares a row with its neighbours but not with steps further away, many boxes with the
// same left edge, and random boxes of very different heights. A sort that trusts the
// comparison to be a strict weak order can run past the ends of the range on such input.
TEST(OrdneLesereihenfolge, BleibtMitWiderspruechlichenVergleichenEinePermutation) {
  std::vector<std::vector<Beobachtung>> mengen;
  std::vector<Beobachtung> treppe;
  for (int i = 0; i < 300; ++i) treppe.push_back(kasten(1.0 - i / 300.0, 0.2 + i * 0.001, 0.004));
  mengen.push_back(treppe);
  mengen.emplace_back(500, kasten(0.3, 0.5, 0.05));
  std::mt19937 zufall(7);
  std::uniform_real_distribution<double> lage(0, 1);
  std::uniform_real_distribution<double> hoehe(0.0001, 0.3);
  for (int runde = 0; runde < 20; ++runde) {
    std::vector<Beobachtung> menge;
    for (int i = 0; i < 400; ++i) menge.push_back(kasten(std::round(lage(zufall) * 4) / 4, lage(zufall), hoehe(zufall)));
    mengen.push_back(std::move(menge));
  }
  for (auto& menge : mengen) {
    for (size_t i = 0; i < menge.size(); ++i) menge[i].text = std::to_string(i);
    auto sortiert = menge;
    ordneLesereihenfolge(sortiert);
    auto vorher = texte(menge);
    auto nachher = texte(sortiert);
    std::ranges::sort(vorher);
    std::ranges::sort(nachher);
    EXPECT_EQ(vorher, nachher);
  }
}

TEST(SeitenText, VerbindetNichtleereZeilenInLesereihenfolge) {
  EXPECT_EQ(seitenText({}), "");
  EXPECT_EQ(seitenText({kasten(0.1, 0.2, 0.05, "zweite"), kasten(0.1, 0.5, 0.05, ""),
                        kasten(0.1, 0.8, 0.05, "erste")}),
            "erste\nzweite");
  EXPECT_EQ(seitenText({kasten(0.1, 0.5, 0.05, "")}), "");
}

}  // namespace
}  // namespace ocr
