#include "ocr/pdf_mupdf.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "ocr/testordner.h"

namespace ocr {
namespace {

std::unique_ptr<PdfDokument> oeffne(const std::string& pfad) {
  auto dokument = MupdfLeser().oeffne(pfad);
  return dokument ? std::move(*dokument) : nullptr;
}

std::expected<GrauBild, Fehler> zeichneSeite(PdfDokument& dokument, int index) {
  auto kasten = dokument.medienKasten(index);
  if (!kasten) return std::unexpected(kasten.error());
  auto zeichnung = zeichnungFuer(*kasten);
  if (!zeichnung) return std::unexpected(Fehler{"keine Geometrie"});
  return dokument.zeichne(index, *zeichnung);
}

std::uint8_t pixel(const GrauBild& bild, int x, int y) {
  return bild.pixel[static_cast<size_t>(y) * static_cast<size_t>(bild.breite) + static_cast<size_t>(x)];
}

TEST(MupdfLeser, ZeichnetLeereSeitenInDerGroesseIhresMedienkastens) {
  auto dokument = oeffne("testdaten/formate.pdf");
  ASSERT_TRUE(dokument);
  const struct {
    int breite, hoehe;
  } erwartet[] = {{2550, 3300}, {3500, 1750}, {3500, 17}, {1, 1}, {1, 1}, {3500, 1}, {1250, 1666}, {2550, 3300}};
  ASSERT_EQ(dokument->seitenzahl(), static_cast<int>(std::size(erwartet)));
  for (int i = 0; i < dokument->seitenzahl(); ++i) {
    auto bild = zeichneSeite(*dokument, i);
    ASSERT_TRUE(bild) << "Seite " << i + 1;
    EXPECT_EQ(bild->breite, erwartet[i].breite) << "Seite " << i + 1;
    EXPECT_EQ(bild->hoehe, erwartet[i].hoehe) << "Seite " << i + 1;
    ASSERT_EQ(bild->pixel.size(), static_cast<size_t>(bild->breite) * static_cast<size_t>(bild->hoehe));
    EXPECT_TRUE(std::ranges::all_of(bild->pixel, [](std::uint8_t p) { return p == 0xff; })) << "Seite " << i + 1;
  }
}

// The page's media box is (50, 50, 200 x 100), its crop box the right half, and a black square
// fills the left half: drawn from the media box with its origin on the bitmap's lower-left
// corner, the left half of the bitmap is black from top to bottom and the right half white.
TEST(MupdfLeser, ZeichnetDenMedienkastenUndNichtDenBeschnitt) {
  auto dokument = oeffne("testdaten/beschnitten.pdf");
  ASSERT_TRUE(dokument);
  auto kasten = dokument->medienKasten(0);
  ASSERT_TRUE(kasten);
  EXPECT_EQ(kasten->x, 50);
  EXPECT_EQ(kasten->y, 50);
  EXPECT_EQ(kasten->breite, 200);
  EXPECT_EQ(kasten->hoehe, 100);
  auto bild = zeichneSeite(*dokument, 0);
  ASSERT_TRUE(bild);
  ASSERT_EQ(bild->breite, 833);
  ASSERT_EQ(bild->hoehe, 416);
  EXPECT_NEAR(bild->punkteProZoll, 300, 1e-9);
  for (int y : {0, 200, 415}) {
    for (int x : {0, 200, 410}) EXPECT_EQ(pixel(*bild, x, y), 0) << x << "," << y;
    for (int x : {422, 600, 832}) EXPECT_EQ(pixel(*bild, x, y), 0xff) << x << "," << y;
  }
}

TEST(MupdfLeser, ZeichnetDenInhaltDerSeite) {
  auto dokument = oeffne("testdaten/fuenf_seiten.pdf");
  ASSERT_TRUE(dokument);
  auto bild = zeichneSeite(*dokument, 2);
  ASSERT_TRUE(bild);
  const auto dunkel = std::ranges::count_if(bild->pixel, [](std::uint8_t p) { return p < 128; });
  EXPECT_GT(dunkel, 1000);
  EXPECT_LT(dunkel, static_cast<long>(bild->pixel.size() / 10));
}

// Page 1 would take minutes to draw; past the deadline it is abandoned, and the document goes
// on to draw page 2.
TEST(MupdfLeser, GibtEineSeiteAufDieLaengerZeichnetAlsDieFrist) {
  auto dokument = MupdfLeser(std::chrono::milliseconds(300)).oeffne("testdaten/langsam.pdf");
  ASSERT_TRUE(dokument);
  EXPECT_FALSE(zeichneSeite(**dokument, 0));
  auto zweite = zeichneSeite(**dokument, 1);
  ASSERT_TRUE(zweite);
  EXPECT_GT(std::ranges::count(zweite->pixel, 0), 100'000);
}

TEST(MupdfLeser, OeffnetEinLeeresBenutzerpasswortOhneNachzufragen) {
  auto dokument = oeffne("testdaten/leeres_passwort.pdf");
  ASSERT_TRUE(dokument);
  EXPECT_EQ(dokument->seitenzahl(), 5);
  EXPECT_TRUE(zeichneSeite(*dokument, 4));
}

// --- error paths

TEST(MupdfLeser, NenntDenGrundWennEinDokumentNichtAufgeht) {
  TestOrdner ordner;
  const auto leer = ordner.schreibe("leer.pdf", "");
  const auto bild = ordner.schreibe("bild.pdf", "\x89PNG\r\n\x1a\n" + std::string(64, '\0'));
  const struct {
    std::string pfad;
    OeffnenFehler fehler;
  } faelle[] = {
      {"testdaten/gibt_es_nicht.pdf", OeffnenFehler::pdf},
      {"testdaten", OeffnenFehler::pdf},
      {"testdaten/kein_pdf.pdf", OeffnenFehler::pdf},
      {leer.string(), OeffnenFehler::pdf},
      {bild.string(), OeffnenFehler::pdf},
      {"testdaten/passwort.pdf", OeffnenFehler::passwort},
  };
  for (const auto& fall : faelle) {
    auto dokument = MupdfLeser().oeffne(fall.pfad);
    ASSERT_FALSE(dokument) << fall.pfad;
    EXPECT_EQ(dokument.error(), fall.fehler) << fall.pfad;
  }
}

// Every prefix of a document either fails to open as "pdf" or opens (MuPDF repairs what it
// can) with pages that draw or report that they cannot; nothing crashes.
TEST(MupdfLeser, UeberstehtAbgeschnitteneDokumente) {
  const std::string ganz = leseDatei("testdaten/fuenf_seiten.pdf");
  ASSERT_FALSE(ganz.empty());
  TestOrdner ordner;
  int offen = 0;
  for (size_t laenge = 0; laenge < ganz.size(); laenge += ganz.size() / 40 + 1) {
    const auto datei = ordner.schreibe("teil.pdf", ganz.substr(0, laenge));
    auto dokument = MupdfLeser().oeffne(datei.string());
    if (!dokument) {
      EXPECT_EQ(dokument.error(), OeffnenFehler::pdf) << laenge;
      continue;
    }
    ++offen;
    for (int i = 0; i < (*dokument)->seitenzahl(); ++i) (void)zeichneSeite(**dokument, i);
  }
  // Without its cross-reference table the document is repaired and all pages are there.
  const auto ohneTabelle = ordner.schreibe("ohne_xref.pdf", ganz.substr(0, ganz.rfind("xref")));
  auto repariert = oeffne(ohneTabelle.string());
  ASSERT_TRUE(repariert);
  EXPECT_EQ(repariert->seitenzahl(), 5);
  EXPECT_TRUE(zeichneSeite(*repariert, 4));
}

}  // namespace
}  // namespace ocr
