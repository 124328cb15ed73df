#include "ocr/zweitversuch.h"

#include <gtest/gtest.h>

namespace ocr {
namespace {

Beobachtung zeile(std::string text, double vertrauen) {
  return Beobachtung{.x = 0, .y = 0, .breite = 1, .hoehe = 0.01, .text = std::move(text), .vertrauen = vertrauen};
}

TEST(ZweiterVersuch, NurUnsichereSeitenWerdenNochmalGelesen) {
  const struct {
    const char* fall;
    std::vector<Beobachtung> erste;
    bool nochmal;
  } faelle[] = {
      {"sicher gelesen", {zeile("Rechnung Nr. 7", 95), zeile("Summe 12,00", 88)}, false},
      {"nichts gefunden", {}, true},
      {"nur leere Zeilen", {zeile("", 0)}, true},
      {"wenige unsichere Zeichen", {zeile("ae ae en", 40)}, true},
      // 10 sure characters against 20 unsure ones: 10 * 0.9 + 20 * 0.3 = 15 < 0.6 * 30
      {"überwiegend unsicher", {zeile("0123456789", 90), zeile("abcdefghij klmnopqrst", 30)}, true},
      // spaces do not count: 4 sure characters, 2 unsure ones
      {"Leerzeichen zählen nicht", {zeile("a b c d", 90), zeile("x       y", 30)}, false},
      // umlauts count once: "ÄÖÜ" is 3 characters at 90, "abcd" 4 at 40: 4.3 >= 4.2
      {"UTF-8 zählt Zeichen", {zeile("ÄÖÜ", 90), zeile("abcd", 40)}, false},
  };
  for (const auto& fall : faelle) EXPECT_EQ(lohntZweitenVersuch(fall.erste), fall.nochmal) << fall.fall;
}

TEST(ZweiterVersuch, DieSichereLesungGewinnt) {
  const std::vector<Beobachtung> blass{zeile("ae ae en", 40)};
  const struct {
    const char* fall;
    std::vector<Beobachtung> erste, zweite;
    bool zweiteBesser;
  } faelle[] = {
      {"gefundene Zeilen statt Rauschen", blass, {zeile("MR. D.I.Y. SDN BHD", 80), zeile("TOTAL 11.20", 70)}, true},
      {"nichts statt Rauschen", blass, {}, false},
      {"mehr, aber überwiegend unsicheres Rauschen", blass, {zeile("a;,.-~ .,;:'| il1!", 30)}, false},
      {"weniger sichere Zeichen", {zeile("Rechnung Nummer 7", 55)}, {zeile("Rechnung", 60)}, false},
      {"gleich viel wert bleibt die erste", {zeile("abc", 50)}, {zeile("abc", 50)}, false},
      {"Rauschen statt nichts", {}, {zeile("a;,.-~ .,;:'| il1!", 30)}, false},
      // A pale page: the first reading turns its dotted rules into many characters read 25 %
      // sure (9 + 36 * 0.25 = 18 if they counted), the second finds fewer but surer lines
      // (9 + 20 * 0.4 = 17). Lines below a third of certainty count for nothing.
      {"Zeilen aus gepunkteten Linien zählen nicht",
       {zeile("TOTAL 4.00", 100), zeile("ee ae en ae ee ene fen et ee ree POR op pny are ae", 25)},
       {zeile("TOTAL 4.00", 100), zeile("CASH 20.00", 40), zeile("CHANGE 16.00", 40)},
       true},
      {"knapp unter einem Drittel zählt nicht", {zeile("abc", 50)}, {zeile("abcdefghijklmnop", 33)}, false},
      {"ein Drittel zählt", {zeile("abc", 50)}, {zeile("abcdefghijklmnop", 34)}, true},
  };
  for (const auto& fall : faelle) EXPECT_EQ(zweiteIstBesser(fall.erste, fall.zweite), fall.zweiteBesser) << fall.fall;
}

}  // namespace
}  // namespace ocr
