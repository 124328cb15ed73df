#include "ocr/spalten.h"

#include <random>

#include <gtest/gtest.h>

namespace ocr {
namespace {

// A line box given from the top of the page (as one reads it), turned into the observation's
// coordinates with the origin at the lower left.
Beobachtung zeile(double x, double oben, double breite, std::string text, double hoehe = 0.012) {
  return Beobachtung{.x = x, .y = 1 - oben - hoehe, .breite = breite, .hoehe = hoehe, .text = std::move(text)};
}

// Running text: `n` lines of five words in a column at x, from `oben` down, 0.015 apart, each
// named by its column and line, e.g. "B3 wort wort wort wort"; the last line of a paragraph
// is shorter.
std::vector<Beobachtung> spalte(const std::string& name, double x, double oben, int n, double breite = 0.25,
                                double versatz = 0) {
  std::vector<Beobachtung> zeilen;
  for (int i = 1; i <= n; ++i) {
    const double b = i == n ? breite * 0.6 : breite;
    zeilen.push_back(zeile(x, oben + versatz + (i - 1) * 0.015, b, name + std::to_string(i) + " wort wort wort wort"));
  }
  return zeilen;
}

std::vector<std::string> namen(std::vector<Beobachtung> beobachtungen) {
  ordneNachSpalten(beobachtungen);
  std::vector<std::string> ergebnis;
  for (const auto& b : beobachtungen) ergebnis.push_back(b.text.substr(0, b.text.find(' ')));
  return ergebnis;
}

std::vector<Beobachtung> zusammen(std::initializer_list<std::vector<Beobachtung>> teile) {
  std::vector<Beobachtung> alle;
  for (const auto& t : teile) alle.insert(alle.end(), t.begin(), t.end());
  // The order the recogniser delivers them in does not matter.
  std::shuffle(alle.begin(), alle.end(), std::mt19937(7));
  return alle;
}

std::vector<std::string> folge(std::initializer_list<std::pair<const char*, int>> spalten) {
  std::vector<std::string> ergebnis;
  for (const auto& [name, n] : spalten) {
    for (int i = 1; i <= n; ++i) ergebnis.push_back(name + std::to_string(i));
  }
  return ergebnis;
}

TEST(OrdneNachSpalten, LiestSpaltenNacheinanderUndTabellenZeilenweise) {
  const struct {
    const char* fall;
    std::vector<Beobachtung> zeilen;
    std::vector<std::string> erwartet;
  } faelle[] = {
      {"drei Spalten, Zeilen auf gleicher Höhe, unter einer Überschrift",
       zusammen({{zeile(0.1, 0.05, 0.8, "Titel ueber alle Spalten", 0.03)}, spalte("A", 0.05, 0.15, 8),
                 spalte("B", 0.36, 0.15, 8), spalte("C", 0.67, 0.15, 6)}),
       [] {
         auto e = folge({{"A", 8}, {"B", 8}, {"C", 6}});
         e.insert(e.begin(), "Titel");
         return e;
       }()},
      {"zwei Spalten mit versetzten Zeilen", zusammen({spalte("A", 0.05, 0.1, 10), spalte("B", 0.5, 0.1, 9, 0.4, 0.006)}),
       folge({{"A", 10}, {"B", 9}})},
      {"Bildunterschrift über der Spaltenlücke kommt nach den Spalten",
       zusammen({spalte("A", 0.05, 0.1, 12), spalte("B", 0.5, 0.1, 12, 0.4),
                 {zeile(0.2, 0.2, 0.45, "U1 unter dem Bild"), zeile(0.22, 0.215, 0.4, "U2 in der Mitte")}}),
       [] {
         auto e = folge({{"A", 12}, {"B", 12}});
         e.push_back("U1");
         e.push_back("U2");
         return e;
       }()},
      {"Bon: Bezeichnung und Betrag bleiben eine Zeile",
       zusammen({{zeile(0.1, 0.10, 0.5, "L1 Kaffee gross mit Milch"), zeile(0.8, 0.1005, 0.1, "R1 3.20"),
                  zeile(0.1, 0.12, 0.45, "L2 Brezel mit Butter gross"), zeile(0.8, 0.1195, 0.1, "R2 2.10"),
                  zeile(0.1, 0.14, 0.3, "L3 Summe netto"), zeile(0.8, 0.14, 0.1, "R3 5.30"),
                  zeile(0.1, 0.16, 0.3, "L4 MwSt 7 %"), zeile(0.8, 0.1602, 0.1, "R4 0.37")}}),
       {"L1", "R1", "L2", "R2", "L3", "R3", "L4", "R4"}},
      {"Formular: zwei Felder je Zeile aus wenigen Worten",
       zusammen({{zeile(0.1, 0.1, 0.3, "N1 Name: Meier"), zeile(0.55, 0.1, 0.3, "V1 Vorname: Anna"),
                  zeile(0.1, 0.12, 0.3, "N2 Strasse: Weg 1"), zeile(0.55, 0.12, 0.3, "V2 Ort: Bern"),
                  zeile(0.1, 0.14, 0.3, "N3 Telefon: 123"), zeile(0.55, 0.14, 0.3, "V3 Datum: 1.2.")}}),
       {"N1", "V1", "N2", "V2", "N3", "V3"}},
      {"eine Spalte bleibt in Zeilenfolge", zusammen({spalte("A", 0.1, 0.1, 15, 0.8)}), folge({{"A", 15}})},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.fall);
    EXPECT_EQ(namen(fall.zeilen), fall.erwartet);
  }
}

// Wherever there are no columns, the order is exactly the row order, whatever the boxes.
TEST(OrdneNachSpalten, OhneSpaltenGiltDieZeilenfolge) {
  std::mt19937 zufall(11);
  std::uniform_real_distribution<double> ort(0, 0.9);
  std::uniform_real_distribution<double> groesse(0.005, 0.05);
  for (int runde = 0; runde < 200; ++runde) {
    std::vector<Beobachtung> zeilen;
    for (int i = 0; i < 12; ++i) {
      zeilen.push_back(Beobachtung{
          .x = ort(zufall), .y = ort(zufall), .breite = groesse(zufall), .hoehe = groesse(zufall), .text = "w" + std::to_string(i)});
    }
    auto zeilenfolge = zeilen;
    ordneLesereihenfolge(zeilenfolge);
    auto spaltenfolge = zeilen;
    ordneNachSpalten(spaltenfolge);
    ASSERT_EQ(spaltenfolge.size(), zeilen.size());
    // One-word lines are never running text, so the page has no columns.
    for (size_t i = 0; i < zeilen.size(); ++i) EXPECT_EQ(spaltenfolge[i].text, zeilenfolge[i].text) << runde;
  }
}

TEST(OrdneNachSpalten, UnendlicheKoordinatenUndLeereTexteBrechenNichts) {
  std::vector<Beobachtung> zeilen = spalte("A", 0.05, 0.1, 5);
  auto b = spalte("B", 0.5, 0.1, 5);
  zeilen.insert(zeilen.end(), b.begin(), b.end());
  zeilen.push_back(zeile(0.3, 0.5, 0.1, ""));
  auto mitLeerem = zeilen;
  EXPECT_EQ(namen(mitLeerem), (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5", ""}));
  // Boxes far outside the page or with negative sizes, then one that is not a number.
  zeilen.push_back(Beobachtung{.x = 1e308, .y = -1e308, .breite = -1e308, .hoehe = 0.01, .text = "weit weg vier worte"});
  zeilen.push_back(Beobachtung{.x = -1e308, .y = 0.5, .breite = -0.5, .hoehe = -0.01, .text = "verkehrt herum vier worte"});
  auto weit = zeilen;
  ordneNachSpalten(weit);
  EXPECT_EQ(weit.size(), zeilen.size());
  zeilen.push_back(Beobachtung{.x = std::nan(""), .y = 0.5, .breite = 0.1, .hoehe = 0.01, .text = "X"});
  auto kaputt = zeilen;
  ordneNachSpalten(kaputt);
  EXPECT_EQ(kaputt.size(), zeilen.size());
}

}  // namespace
}  // namespace ocr
