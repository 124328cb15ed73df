#include "ocr/erkenner_tesseract.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gemeinsam/utf8.h"
#include "ocr/pdf_mupdf.h"
#include "ocr/sprachen.h"
#include "ocr/testordner.h"

namespace ocr {
namespace {

std::u32string punkte(const std::string& text) {
  std::u32string ergebnis;
  for (size_t i = 0; i < text.size();) {
    const auto schritt = gemeinsam::dekodiere(text, i);
    ergebnis += schritt.punkt;
    i += schritt.laenge;
  }
  return ergebnis;
}

// Edit distance between the code points of two texts, divided by the reference's length.
double fehlerquote(const std::string& erkannt, const std::string& vorlage) {
  const auto a = punkte(erkannt);
  const auto b = punkte(vorlage);
  std::vector<size_t> zeile(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) zeile[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = zeile[0];
    zeile[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t oben = zeile[j];
      zeile[j] = std::min({zeile[j] + 1, zeile[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = oben;
    }
  }
  return static_cast<double>(zeile[b.size()]) / static_cast<double>(std::max<size_t>(b.size(), 1));
}

TEST(ModellFuer, NimmtDieSprachkennung) {
  const struct {
    const char* tag;
    const char* modell;  // nullptr: none
  } faelle[] = {
      {"de-DE", "deu"}, {"en-US", "eng"},     {"EN_gb", "eng"},   {"de", "deu"},          {"fr-FR", "fra"},
      {"pt-BR", "por"}, {"zh-Hans", "chi_sim"}, {"zh-CN", "chi_sim"}, {"zh-Hant-TW", "chi_tra"},
      {"zh-TW", "chi_tra"}, {"", nullptr},    {" en-US", nullptr}, {"xx-XX", nullptr},   {"deu", nullptr},
      {"../eng", nullptr},
  };
  for (const auto& fall : faelle) {
    const auto modell = modellFuer(fall.tag);
    if (fall.modell == nullptr) {
      EXPECT_FALSE(modell) << fall.tag;
    } else {
      EXPECT_EQ(modell.value_or("-"), fall.modell) << fall.tag;
    }
  }
}

TEST(InstallierteModelle, BehaeltDieReihenfolgeUndLaesstFehlendeWeg) {
  TestOrdner ordner;
  ordner.schreibe("deu.traineddata", "x");
  ordner.schreibe("eng.traineddata", "x");
  const auto pfad = ordner.pfad().string();
  EXPECT_EQ(installierteModelle({"fr-FR", "en-US", "", "de-DE", "en-GB", "de-AT"}, pfad),
            (std::vector<std::string>{"eng", "deu"}));
  EXPECT_TRUE(installierteModelle({"fr-FR", "", "it"}, pfad).empty());
}

TEST(TessdataOrdner, FindetDieModelleUeberDieUmgebungOderImSystem) {
  TestOrdner ordner;
  ordner.schreibe("tessdata/eng.traineddata", "x");
  const auto unter = (ordner.pfad() / "tessdata").string();
  EXPECT_EQ(tessdataOrdner(unter.c_str()), unter);
  EXPECT_EQ(tessdataOrdner(ordner.pfad().c_str()), unter);
  const auto system = tessdataOrdner(nullptr);
  ASSERT_TRUE(system);
  EXPECT_EQ(tessdataOrdner("/gibt/es/nicht"), system);
  EXPECT_EQ(tessdataOrdner(""), system);
}

TEST(TesseractErkenner, LiestEineBekannteSeite) {
  auto dokument = MupdfLeser().oeffne("testdaten/text.pdf");
  ASSERT_TRUE(dokument);
  auto zeichnung = zeichnungFuer(*(*dokument)->medienKasten(0));
  auto bild = (*dokument)->zeichne(0, *zeichnung);
  ASSERT_TRUE(bild);

  const auto tessdata = tessdataOrdner(nullptr);
  ASSERT_TRUE(tessdata);
  TesseractFabrik fabrik(*tessdata, installierteModelle({"de-DE", "en-US"}, *tessdata));
  auto erkenner = fabrik.erzeuge();
  ASSERT_TRUE(erkenner);
  auto beobachtungen = (*erkenner)->erkenne(*bild, ganzesBild(*bild), Lesart::erst);
  ASSERT_TRUE(beobachtungen);
  ASSERT_EQ(beobachtungen->size(), 8u);
  for (const auto& b : *beobachtungen) {
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.breite, 1);
    EXPECT_LE(b.y + b.hoehe, 1);
    EXPECT_GT(b.hoehe, 0.005);
    EXPECT_LT(b.hoehe, 0.02);
  }
  // The first line of the page is the highest one, its y counted from the bottom.
  const auto oberste = std::ranges::max_element(*beobachtungen, {}, &Beobachtung::y);
  EXPECT_TRUE(oberste->text.starts_with("Die Pr")) << oberste->text;
  EXPECT_GT(oberste->y, 0.85);

  std::string vorlage = leseDatei("testdaten/text.txt");
  while (!vorlage.empty() && vorlage.back() == '\n') vorlage.pop_back();
  const std::string text = seitenText(std::move(*beobachtungen));
  EXPECT_LT(fehlerquote(text, vorlage), 0.02) << text;
}

// --- error paths

TEST(TesseractFabrik, OhneModellGibtEsKeinenErkenner) {
  const auto tessdata = tessdataOrdner(nullptr);
  ASSERT_TRUE(tessdata);
  EXPECT_FALSE(TesseractFabrik(*tessdata, {}).erzeuge());
  TestOrdner leer;
  EXPECT_FALSE(TesseractFabrik(leer.pfad().string(), {"eng"}).erzeuge());
}

}  // namespace
}  // namespace ocr
