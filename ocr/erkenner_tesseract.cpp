#include "ocr/erkenner_tesseract.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace ocr {
namespace {

// Tesseract's parallel regions ask for more threads than a small machine has, which makes a
// page several times slower. With no active levels every region runs on the calling thread;
// the setting belongs to the calling thread, so it is made before every recognition.
void ohneOpenMpThreads() { omp_set_max_active_levels(0); }

// Tesseract with its thresholded image replaced by a given one: its layout analysis then sees
// a strip's ink exactly as it sees it on the whole page, while the line recogniser still reads
// the strip's grey pixels.
class VorgabeApi final : public tesseract::TessBaseAPI {
 public:
  Pix* vorgabe = nullptr;  // borrowed, 1 bit per pixel, the size of the image set; or none

 protected:
  bool Threshold(Pix** pix) override {
    if (!TessBaseAPI::Threshold(pix)) return false;
    if (vorgabe == nullptr) return true;
    pixDestroy(pix);
    *pix = pixClone(vorgabe);
    return *pix != nullptr;
  }
};

// A Leptonica image, destroyed with its owner.
struct PixLoescher {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixZeiger = std::unique_ptr<Pix, PixLoescher>;

// The rows of a strip from the page's thresholded bytes as a 1-bit image (1 = ink).
PixZeiger tinteVon(const GrauBild& bild, const Streifen& streifen) {
  PixZeiger pix(pixCreate(bild.breite, streifen.hoehe, 1));
  if (!pix) return pix;
  l_uint32* daten = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  const auto breite = static_cast<size_t>(bild.breite);
  for (int zeile = 0; zeile < streifen.hoehe; ++zeile) {
    const std::uint8_t* quelle = bild.tinte.data() + static_cast<size_t>(streifen.oben + zeile) * breite;
    l_uint32* ziel = daten + static_cast<ptrdiff_t>(zeile) * wpl;
    for (int x = 0; x < bild.breite; ++x) {
      if (quelle[x] != 0) SET_DATA_BIT(ziel, x);
    }
  }
  return pix;
}

// Tesseract's resolution for a bitmap: outside its credible range it would guess one itself.
int aufloesung(const GrauBild& bild) { return std::clamp(static_cast<int>(bild.punkteProZoll + 0.5), 70, 2400); }

class TesseractErkenner final : public Erkenner {
 public:
  explicit TesseractErkenner(std::unique_ptr<VorgabeApi> api) : api_(std::move(api)) {}

  ~TesseractErkenner() override { api_->End(); }

  TesseractErkenner(const TesseractErkenner&) = delete;
  TesseractErkenner& operator=(const TesseractErkenner&) = delete;

  std::expected<std::vector<Beobachtung>, Fehler> erkenne(const GrauBild& bild, const Streifen& streifen,
                                                          Lesart lesart) override {
    ohneOpenMpThreads();
    if (bild.breite < 1 || bild.hoehe < 1 ||
        bild.pixel.size() != static_cast<size_t>(bild.breite) * static_cast<size_t>(bild.hoehe)) {
      return std::unexpected(Fehler{"Das Seitenbild ist leer."});
    }
    if (streifen.oben < 0 || streifen.hoehe < 1 || streifen.hoehe > bild.hoehe - streifen.oben) {
      return std::unexpected(Fehler{"Der Streifen liegt nicht im Seitenbild."});
    }
    try {
      auto ergebnis = lies(bild, streifen, lesart);
      api_->Clear();
      return ergebnis;
    } catch (const std::exception&) {
      api_->Clear();
      return std::unexpected(Fehler{"Die Texterkennung ist gescheitert."});
    }
  }

 private:
  std::expected<std::vector<Beobachtung>, Fehler> lies(const GrauBild& bild, const Streifen& streifen, Lesart lesart) {
    // The strip's rows are handed over as an image of their own (Tesseract copies them).
    // Tesseract's own rectangle would not do: its line recogniser then reads the lines' pixels
    // from the wrong rows of the whole image.
    const size_t breite = static_cast<size_t>(bild.breite);
    PixZeiger tinte;
    if (bild.tinte.size() == bild.pixel.size()) {
      tinte = tinteVon(bild, streifen);
      if (!tinte) return std::unexpected(Fehler{"Kein Speicher für das Seitenbild."});
    }
    api_->SetImage(bild.pixel.data() + static_cast<size_t>(streifen.oben) * breite, bild.breite, streifen.hoehe, 1,
                   bild.breite);
    // Tesseract sizes its expectations of glyphs by the resolution.
    api_->SetSourceResolution(aufloesung(bild));
    api_->vorgabe = tinte.get();
    api_->SetPageSegMode(lesart == Lesart::einBlock ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    const int status = api_->Recognize(nullptr);
    api_->vorgabe = nullptr;
    if (status != 0) return std::unexpected(Fehler{"Die Texterkennung ist gescheitert."});

    std::vector<Beobachtung> beobachtungen;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) return beobachtungen;  // nothing found on the page
    const double b = bild.breite;
    const double h = bild.hoehe;
    do {
      if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
      int links = 0, oben = 0, rechts = 0, unten = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &links, &oben, &rechts, &unten)) continue;
      // From the strip's rows to the whole bitmap's.
      oben += streifen.oben;
      unten += streifen.oben;
      std::unique_ptr<char[]> roh(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      std::string text = roh ? roh.get() : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      // Tesseract counts rows downward from the top; observations count upward from the bottom.
      beobachtungen.push_back(Beobachtung{.x = links / b,
                                          .y = (h - unten) / h,
                                          .breite = (rechts - links) / b,
                                          .hoehe = (unten - oben) / h,
                                          .text = std::move(text),
                                          .vertrauen = std::clamp(static_cast<double>(it->Confidence(tesseract::RIL_TEXTLINE)), 0.0, 100.0)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return beobachtungen;
  }

  std::unique_ptr<VorgabeApi> api_;
};

// The page at twice its resolution, interpolated, in place; false when it may not be enlarged
// or Leptonica fails (the page is then left as it was).
bool vergroessere(GrauBild& bild) {
  if (!vergroesserbar(bild.breite, bild.hoehe)) return false;
  PixZeiger grau(pixCreate(bild.breite, bild.hoehe, 8));
  if (!grau) return false;
  l_uint32* daten = pixGetData(grau.get());
  const int wpl = pixGetWpl(grau.get());
  const auto breite = static_cast<size_t>(bild.breite);
  for (int zeile = 0; zeile < bild.hoehe; ++zeile) {
    const std::uint8_t* quelle = bild.pixel.data() + static_cast<size_t>(zeile) * breite;
    l_uint32* ziel = daten + static_cast<ptrdiff_t>(zeile) * wpl;
    for (int x = 0; x < bild.breite; ++x) SET_DATA_BYTE(ziel, x, quelle[x]);
  }
  PixZeiger gross(pixScaleGray2xLI(grau.get()));
  if (!gross || pixGetDepth(gross.get()) != 8 || pixGetWidth(gross.get()) != 2 * bild.breite ||
      pixGetHeight(gross.get()) != 2 * bild.hoehe) {
    return false;
  }
  std::vector<std::uint8_t> pixel(4 * bild.pixel.size());
  const l_uint32* grossDaten = pixGetData(gross.get());
  const int grossWpl = pixGetWpl(gross.get());
  const size_t grossBreite = 2 * breite;
  for (int zeile = 0; zeile < 2 * bild.hoehe; ++zeile) {
    const l_uint32* quelle = grossDaten + static_cast<ptrdiff_t>(zeile) * grossWpl;
    std::uint8_t* ziel = pixel.data() + static_cast<size_t>(zeile) * grossBreite;
    for (size_t x = 0; x < grossBreite; ++x) ziel[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(quelle, x));
  }
  bild.pixel = std::move(pixel);
  bild.breite *= 2;
  bild.hoehe *= 2;
  bild.punkteProZoll *= 2;
  return true;
}

}  // namespace

TesseractFabrik::TesseractFabrik(std::string tessdata, std::vector<std::string> modelle)
    : tessdata_(std::move(tessdata)), modelle_(std::move(modelle)) {
  setMsgSeverity(L_SEVERITY_NONE);
  // Tesseract's messages go to its debug file, a process-wide setting made once here before
  // any worker runs.
  tesseract::TessBaseAPI api;
  api.SetVariable("debug_file", "/dev/null");
}

std::expected<std::unique_ptr<Erkenner>, Fehler> TesseractFabrik::erzeuge() {
  if (modelle_.empty()) return std::unexpected(Fehler{"Für keine der Sprachen ist ein Modell installiert."});
  ohneOpenMpThreads();
  try {
    std::string sprachen;
    for (const auto& modell : modelle_) {
      if (!sprachen.empty()) sprachen += '+';
      sprachen += modell;
    }
    auto api = std::make_unique<VorgabeApi>();
    if (api->Init(tessdata_.c_str(), sprachen.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      api->End();
      return std::unexpected(Fehler{"Die Sprachmodelle ließen sich nicht laden."});
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return std::make_unique<TesseractErkenner>(std::move(api));
  } catch (const std::exception&) {
    return std::unexpected(Fehler{"Die Sprachmodelle ließen sich nicht laden."});
  }
}

}  // namespace ocr

namespace ocr {

bool TesseractFabrik::bereiteVor(GrauBild& bild, Lesart lesart) {
  if (bild.breite < 1 || bild.hoehe < 1 ||
      bild.pixel.size() != static_cast<size_t>(bild.breite) * static_cast<size_t>(bild.hoehe)) {
    return false;
  }
  try {
    // Tesseract's own thresholding of the whole page, as a recogniser reading the page whole
    // does it: one threshold for the page, or one per tile for a local reading. It needs no
    // models.
    if (lesart == Lesart::vergroessert && !vergroessere(bild)) return false;
    tesseract::TessBaseAPI api;
    api.InitForAnalysePage();
    if (lesart == Lesart::lokal) api.SetVariable("thresholding_method", "1");
    api.SetImage(bild.pixel.data(), bild.breite, bild.hoehe, 1, bild.breite);
    api.SetSourceResolution(aufloesung(bild));
    PixZeiger schwarzweiss(api.GetThresholdedImage());
    if (!schwarzweiss || pixGetWidth(schwarzweiss.get()) != bild.breite ||
        pixGetHeight(schwarzweiss.get()) != bild.hoehe || pixGetDepth(schwarzweiss.get()) != 1) {
      return false;
    }
    l_float32 winkel = 0;
    l_float32 vertrauen = 0;
    const bool gerade = pixFindSkew(schwarzweiss.get(), &winkel, &vertrauen) == 0 && std::abs(winkel) < 0.04f;
    bild.tinte.assign(bild.pixel.size(), 0);
    const l_uint32* daten = pixGetData(schwarzweiss.get());
    const int wpl = pixGetWpl(schwarzweiss.get());
    const auto breite = static_cast<size_t>(bild.breite);
    for (int zeile = 0; zeile < bild.hoehe; ++zeile) {
      const l_uint32* quelle = daten + static_cast<ptrdiff_t>(zeile) * wpl;
      std::uint8_t* ziel = bild.tinte.data() + static_cast<size_t>(zeile) * breite;
      for (int x = 0; x < bild.breite; ++x) ziel[x] = static_cast<std::uint8_t>(GET_DATA_BIT(quelle, x));
    }
    return gerade;
  } catch (const std::exception&) {
    bild.tinte.clear();
    return false;
  }
}

}  // namespace ocr
