// Recognition of a page cut into strips against recognition of the whole page, with the real
// renderer and recogniser: strip by strip over the test documents, and through the page loop
// over real scans when they are at hand.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "ocr/erkenner_tesseract.h"
#include "ocr/pdf_mupdf.h"
#include "ocr/schnitt.h"
#include "ocr/seitenschleife.h"
#include "ocr/sprachen.h"

namespace ocr {
namespace {

// The page's lines in reading order, each with its box in whole pixels of the page.
std::vector<std::string> zeilen(std::vector<Beobachtung> beobachtungen, const GrauBild& bild) {
  ordneLesereihenfolge(beobachtungen);
  std::vector<std::string> ergebnis;
  for (const auto& b : beobachtungen) {
    if (b.text.empty()) continue;
    const auto px = [](double wert, int laenge) { return std::to_string(std::lround(wert * laenge)); };
    ergebnis.push_back(b.text + " @ " + px(b.x, bild.breite) + "," + px(b.y, bild.hoehe) + " " +
                       px(b.breite, bild.breite) + "x" + px(b.hoehe, bild.hoehe));
  }
  return ergebnis;
}

struct Fall {
  const char* name;
  const char* datei;
  int seite;
  size_t streifen;  // strips the page is cut into
};

class StreifenVergleich : public ::testing::TestWithParam<Fall> {};

TEST_P(StreifenVergleich, ErkennenDasselbeWieDieGanzeSeite) {
  const Fall& fall = GetParam();
  const auto tessdata = tessdataOrdner(nullptr);
  ASSERT_TRUE(tessdata);
  TesseractFabrik fabrik(*tessdata, installierteModelle({"de-DE", "en-US"}, *tessdata));
  auto erkenner = fabrik.erzeuge();
  ASSERT_TRUE(erkenner);
  auto dokument = MupdfLeser().oeffne(fall.datei);
  ASSERT_TRUE(dokument);
  auto zeichnung = zeichnungFuer(*(*dokument)->medienKasten(fall.seite - 1));
  auto bild = (*dokument)->zeichne(fall.seite - 1, *zeichnung);
  ASSERT_TRUE(bild);

  // As the page loop does: prepare the whole page, then cut it unless it is to be read whole.
  const bool teilbar = fabrik.bereiteVor(*bild, Lesart::erst);
  const auto streifen = teilbar ? schneide(*bild, 2) : std::vector<Streifen>{ganzesBild(*bild)};
  EXPECT_EQ(streifen.size(), fall.streifen);
  if (streifen.size() < 2) return;  // the page loop recognises such a page whole, as before
  std::vector<Beobachtung> geteilt;
  for (const auto& s : streifen) {
    auto teil = (*erkenner)->erkenne(*bild, s, Lesart::erst);
    ASSERT_TRUE(teil);
    geteilt.insert(geteilt.end(), teil->begin(), teil->end());
  }
  auto ganz = (*erkenner)->erkenne(*bild, ganzesBild(*bild), Lesart::erst);
  ASSERT_TRUE(ganz);
  const auto zeilenGeteilt = zeilen(std::move(geteilt), *bild);
  const auto zeilenGanz = zeilen(std::move(*ganz), *bild);
  if (zeilenGeteilt == zeilenGanz) return;

  // A line may differ only where the recogniser itself answers differently from one run of
  // the whole page to the next; such lines are shown.
  auto nochmal = (*erkenner)->erkenne(*bild, ganzesBild(*bild), Lesart::erst);
  ASSERT_TRUE(nochmal);
  const auto zeilenNochmal = zeilen(std::move(*nochmal), *bild);
  ASSERT_EQ(zeilenGeteilt.size(), zeilenGanz.size());
  for (size_t i = 0; i < zeilenGanz.size(); ++i) {
    if (i >= zeilenNochmal.size() || zeilenNochmal[i] != zeilenGanz[i]) {
      std::cout << fall.datei << " Seite " << fall.seite << ", Zeile " << i + 1
                << " schwankt zwischen zwei Läufen der ganzen Seite:\n  " << zeilenGanz[i] << "\n  "
                << (i < zeilenNochmal.size() ? zeilenNochmal[i] : "(fehlt)") << "\n";
    } else {
      EXPECT_EQ(zeilenGeteilt[i], zeilenGanz[i]) << "Zeile " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Testdokumente, StreifenVergleich,
    ::testing::Values(Fall{"GleicheZeilenA4", "testdaten/text.pdf", 1, 2},
                      Fall{"GleicheZeilenA5", "testdaten/streifen.pdf", 1, 2},
                      Fall{"UeberschriftUndEngeAbsaetze", "testdaten/streifen.pdf", 2, 2},
                      Fall{"ZweiSpaltenAufGleicherHoehe", "testdaten/streifen.pdf", 3, 2},
                      // no empty row runs across both columns
                      Fall{"ZweiSpaltenVersetzt", "testdaten/streifen.pdf", 4, 1},
                      Fall{"Bild", "testdaten/streifen.pdf", 5, 1},
                      Fall{"GedrehtMitRotate", "testdaten/streifen.pdf", 6, 2},
                      Fall{"KeineBreiteLueckeNaheDerMitte", "testdaten/streifen.pdf", 7, 1},
                      Fall{"Leer", "testdaten/streifen.pdf", 8, 1},
                      Fall{"EineZeile", "testdaten/fuenf_seiten.pdf", 2, 1}),
    [](const ::testing::TestParamInfo<Fall>& eintrag) { return std::string(eintrag.param.name); });

// Real scans (receipts, a magazine page, clean pages) lie beside the repository in CI
// (../shared/ocr-echt from its root, or where OCR_ECHT says), not in it. Each page listed twice: the first time it is read whole, the second time, as the last page
// with two workers, it may be cut. Both lines must agree, whatever the page's kind.
TEST(StreifenVergleich, EchteScansGebenGeteiltDenselbenTextWieGanz) {
  const char* anderswo = std::getenv("OCR_ECHT");
  const std::filesystem::path ordner = std::filesystem::path(anderswo ? anderswo : "../../shared/ocr-echt") / "pdf";
  if (!std::filesystem::is_directory(ordner)) {
    GTEST_SKIP() << "Übersprungen: keine echten Scans unter " << ordner << " (OCR_ECHT nennt einen anderen Ordner).";
  }
  const auto tessdata = tessdataOrdner(nullptr);
  ASSERT_TRUE(tessdata);
  TesseractFabrik fabrik(*tessdata, installierteModelle({"en-US"}, *tessdata));
  std::vector<std::filesystem::path> seiten;
  for (const auto& eintrag : std::filesystem::directory_iterator(ordner)) {
    if (eintrag.path().extension() == ".pdf") seiten.push_back(eintrag.path());
  }
  std::ranges::sort(seiten);
  ASSERT_FALSE(seiten.empty());
  for (const auto& pfad : seiten) {
    auto dokument = MupdfLeser().oeffne(pfad.string());
    ASSERT_TRUE(dokument) << pfad;
    std::vector<std::string> zeilen;
    leseSeiten(**dokument, {1, 1}, fabrik, 2, [&](const std::string& zeile) { zeilen.push_back(zeile); });
    ASSERT_EQ(zeilen.size(), 2u) << pfad;
    EXPECT_EQ(zeilen[1], zeilen[0]) << pfad;
  }
}

}  // namespace
}  // namespace ocr
