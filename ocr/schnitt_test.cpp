#include "ocr/schnitt.h"

#include <random>

#include <gtest/gtest.h>

namespace ocr {
namespace {

// A white page of 300 pixels per inch with rectangles painted in.
struct Seite {
  GrauBild bild;
  Seite(int breite, int hoehe)
      : bild{breite, hoehe, 300,
             std::vector<std::uint8_t>(static_cast<size_t>(breite) * static_cast<size_t>(hoehe), 0xff), {}} {}
  // Rows [oben, oben + hoehe) from column links to rechts - 1 in the given gray.
  Seite& male(int oben, int hoehe, std::uint8_t grau = 0, int links = 100, int rechts = -1) {
    if (rechts < 0) rechts = bild.breite - 100;
    for (int z = oben; z < oben + hoehe; ++z) {
      for (int x = links; x < rechts; ++x) bild.pixel[static_cast<size_t>(z * bild.breite + x)] = grau;
    }
    return *this;
  }
  // Text lines of the given height, each followed by `luecke` empty rows, from row `oben` on.
  Seite& zeilen(int oben, int anzahl, int hoehe, int luecke) {
    for (int i = 0; i < anzahl; ++i) male(oben + i * (hoehe + luecke), hoehe);
    return *this;
  }
};

bool leer(const GrauBild& bild, int zeile) {
  for (int x = 0; x < bild.breite; ++x) {
    if (bild.pixel[static_cast<size_t>(zeile * bild.breite + x)] < tintenGrenze) return false;
  }
  return true;
}

// The strips cover the page from the first to the last row, in order, and two neighbours
// overlap only in empty rows.
void pruefeUeberdeckung(const GrauBild& bild, const std::vector<Streifen>& streifen) {
  ASSERT_FALSE(streifen.empty());
  EXPECT_EQ(streifen.front().oben, 0);
  EXPECT_EQ(streifen.back().oben + streifen.back().hoehe, bild.hoehe);
  for (size_t i = 1; i < streifen.size(); ++i) {
    const int ende = streifen[i - 1].oben + streifen[i - 1].hoehe;
    EXPECT_GT(streifen[i].oben, streifen[i - 1].oben);
    EXPECT_GE(ende, streifen[i].oben) << "gap between strips " << i - 1 << " and " << i;
    for (int z = streifen[i].oben; z < ende; ++z) ASSERT_TRUE(leer(bild, z)) << "cut through ink in row " << z;
  }
}

TEST(Schneide, TeiltNurAnBreitenLeerenZeilenNaheDerMitte) {
  // 50-pixel lines; the whole page is 2000 rows.
  const struct Fall {
    const char* name;
    Seite seite;
    int anzahl;
    size_t streifen;
  } faelle[] = {
      {"weiße Seite", Seite(1000, 2000), 2, 1},
      {"ein Bild", Seite(1000, 2000).male(0, 2000, 90, 0, 1000), 2, 1},
      {"Zeilen mit weitem Abstand", Seite(1000, 2000).zeilen(100, 20, 50, 40), 2, 2},
      {"drei Teile", Seite(1000, 2000).zeilen(100, 20, 50, 40), 3, 3},
      {"nur ein Teil verlangt", Seite(1000, 2000).zeilen(100, 20, 50, 40), 1, 1},
      {"eng gesetzte Zeilen", Seite(1000, 2000).zeilen(100, 30, 50, 12), 2, 1},
      // Wide gaps only around one dense block in the middle: every cut would leave almost all
      // of the ink on one side.
      {"keine Lücke nahe der Mitte",
       Seite(1000, 2000).male(100, 40).zeilen(400, 20, 50, 10).male(1900, 40), 2, 1},
      // A large letter with its accent 17 rows above it in the middle of the page, between
      // tightly set lines: the gap is wide enough in itself but small beside the letter.
      {"Akzent über großem Buchstaben",
       Seite(1000, 2000).zeilen(145, 12, 50, 10).male(860, 20).male(897, 120).zeilen(1022, 12, 50, 10), 2, 1},
      // Light gray counts as paper, a single dark speck as ink.
      {"hellgraue Fläche in der Lücke", Seite(1000, 2000).zeilen(100, 20, 50, 40).male(950, 1000, 230, 0, 1000),
       2, 2},
      {"dunkler Punkt in jeder Lücke", [] {
         Seite s(1000, 2000);
         s.zeilen(100, 20, 50, 40);
         for (int i = 0; i < 20; ++i) s.male(100 + i * 90 + 70, 1, 100, 500, 501);
         return s;
       }(), 2, 1},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    const auto streifen = schneide(fall.seite.bild, fall.anzahl);
    EXPECT_EQ(streifen.size(), fall.streifen);
    pruefeUeberdeckung(fall.seite.bild, streifen);
  }
}

TEST(Schneide, TeiltDieTinteEtwaGleich) {
  // Ten lines above, ten below: the cut is in the gap after the tenth line, and each strip
  // keeps that whole empty run.
  Seite seite(1000, 2000);
  seite.zeilen(100, 20, 50, 40);
  const auto streifen = schneide(seite.bild, 2);
  ASSERT_EQ(streifen.size(), 2u);
  EXPECT_EQ(streifen[1].oben, 100 + 9 * 90 + 50);
  EXPECT_EQ(streifen[0].hoehe, 100 + 10 * 90);
}

TEST(Schneide, UngueltigesBildBleibtGanz) {
  GrauBild kaputt{.breite = 10, .hoehe = 10, .punkteProZoll = 300, .pixel = std::vector<std::uint8_t>(50, 0), .tinte = {}};
  const auto streifen = schneide(kaputt, 2);
  ASSERT_EQ(streifen.size(), 1u);
  EXPECT_EQ(streifen[0].oben, 0);
  EXPECT_EQ(streifen[0].hoehe, 10);
}

// Random pages of text lines, each with an accent above it at up to a third of the line's
// height, and gaps between the lines from none to twice the line height: no cut ever meets a
// line or its accent, and wide gaps near the middle are used.
TEST(Schneide, SchneidetNieDurchEineZeile) {
  std::mt19937 zufall(17);
  int geteilt = 0;
  for (int runde = 0; runde < 200; ++runde) {
    Seite seite(400, 3000);
    std::vector<std::pair<int, int>> zeilen;  // [oben, unten) of each line with its accent
    const int hoehe = 20 + static_cast<int>(zufall() % 60);
    int z = static_cast<int>(zufall() % 200);
    while (true) {
      const int akzent = static_cast<int>(zufall() % 2) * (hoehe / 6 + 1);
      const int abstand = akzent > 0 ? 1 + static_cast<int>(zufall() % static_cast<unsigned>(hoehe / 3)) : 0;
      const int unten = z + akzent + abstand + hoehe;
      if (unten >= seite.bild.hoehe) break;
      if (akzent > 0) seite.male(z, akzent, 0, 150, 170);
      seite.male(z + akzent + abstand, hoehe, 0, 20 + static_cast<int>(zufall() % 50), 380);
      zeilen.emplace_back(z, unten);
      z = unten + static_cast<int>(zufall() % static_cast<unsigned>(2 * hoehe + 1));
    }
    const auto streifen = schneide(seite.bild, 2 + runde % 2);
    pruefeUeberdeckung(seite.bild, streifen);
    for (size_t i = 1; i < streifen.size(); ++i) {
      const int schnittOben = streifen[i].oben;
      const int schnittUnten = streifen[i - 1].oben + streifen[i - 1].hoehe;
      for (const auto& [oben, unten] : zeilen) {
        ASSERT_TRUE(unten <= schnittOben || oben >= schnittUnten)
            << "Runde " << runde << ": Schnitt " << schnittOben << ".." << schnittUnten << " trifft Zeile " << oben
            << ".." << unten;
      }
    }
    geteilt += streifen.size() > 1 ? 1 : 0;
  }
  EXPECT_GT(geteilt, 150);
}

}  // namespace
}  // namespace ocr
