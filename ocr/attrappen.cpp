#include "ocr/attrappen.h"

#include <algorithm>
#include <string>

namespace ocr {
namespace {

int seiteIm(const GrauBild& bild) { return bild.pixel.empty() ? -1 : bild.pixel[0]; }

class AttrappenErkenner final : public Erkenner {
 public:
  explicit AttrappenErkenner(AttrappenFabrik& fabrik) : fabrik_(fabrik) { ++fabrik_.lebend; }
  ~AttrappenErkenner() override { --fabrik_.lebend; }
  AttrappenErkenner(const AttrappenErkenner&) = delete;
  AttrappenErkenner& operator=(const AttrappenErkenner&) = delete;

  std::expected<std::vector<Beobachtung>, Fehler> erkenne(const GrauBild& bild, const Streifen& streifen,
                                                          Lesart lesart) override {
    {
      std::lock_guard sperre(fabrik_.mu);
      fabrik_.threads.insert(std::this_thread::get_id());
    }
    if (fabrik_.vorErkennung) fabrik_.vorErkennung(seiteIm(bild));
    ++fabrik_.erkannt;
    const bool blass = fabrik_.blass.contains(seiteIm(bild));
    if (lesart != Lesart::erst) {
      std::lock_guard sperre(fabrik_.mu);
      fabrik_.lesarten.emplace_back(seiteIm(bild), lesart);
    }
    double vertrauen = 100;
    const char* zusatz = "";
    if (blass) {
      switch (lesart) {
        case Lesart::erst: vertrauen = 30; break;
        case Lesart::einBlock: vertrauen = 40, zusatz = " (Block)"; break;
        case Lesart::lokal: vertrauen = 90, zusatz = " (lokal)"; break;
        case Lesart::vergroessert: vertrauen = 60, zusatz = " (groß)"; break;
      }
    }
    std::vector<Beobachtung> beobachtungen;
    if (streifen.oben == 0) {
      beobachtungen.push_back(Beobachtung{.x = 0.1,
                                          .y = 0.98,
                                          .breite = 0.5,
                                          .hoehe = 0.01,
                                          .text = "Seite " + std::to_string(seiteIm(bild)) + zusatz,
                                          .vertrauen = vertrauen});
    }
    const double h = bild.hoehe;
    const auto schwarz = [&](int zeile) {
      return bild.pixel[static_cast<size_t>(zeile) * static_cast<size_t>(bild.breite) +
                        static_cast<size_t>(bild.breite - 1)] == 0;
    };
    int k = 0;
    for (int anfang = 0; anfang < bild.hoehe; ++anfang) {
      if (!schwarz(anfang)) continue;
      int ende = anfang;
      while (ende < bild.hoehe && schwarz(ende)) ++ende;
      ++k;
      const int streifenEnde = streifen.oben + streifen.hoehe;
      if (ende > streifen.oben && anfang < streifenEnde) {
        const bool ganz = anfang >= streifen.oben && ende <= streifenEnde;
        beobachtungen.push_back(Beobachtung{.x = 0,
                                            .y = (h - ende) / h,
                                            .breite = 1,
                                            .hoehe = (ende - anfang) / h,
                                            .text = "Zeile " + std::to_string(k) + (ganz ? "" : " angeschnitten"),
                                            .vertrauen = vertrauen});
      }
      anfang = ende;
    }
    return beobachtungen;
  }

 private:
  AttrappenFabrik& fabrik_;
};

class StoerErkenner final : public Erkenner {
 public:
  StoerErkenner(std::unique_ptr<Erkenner> innen, const std::set<int>& scheitert, const std::set<int>& unten,
                bool wiederholung)
      : innen_(std::move(innen)), scheitert_(scheitert), unten_(unten), wiederholung_(wiederholung) {}

  std::expected<std::vector<Beobachtung>, Fehler> erkenne(const GrauBild& bild, const Streifen& streifen,
                                                          Lesart lesart) override {
    if (scheitert_.contains(seiteIm(bild))) return std::unexpected(Fehler{"eingestreuter Fehler"});
    if (streifen.oben > 0 && unten_.contains(seiteIm(bild))) return std::unexpected(Fehler{"eingestreuter Fehler"});
    if (wiederholung_ && lesart != Lesart::erst) return std::unexpected(Fehler{"eingestreuter Fehler"});
    return innen_->erkenne(bild, streifen, lesart);
  }

 private:
  std::unique_ptr<Erkenner> innen_;
  const std::set<int>& scheitert_;
  const std::set<int>& unten_;
  bool wiederholung_;
};

}  // namespace

std::expected<Kasten, Fehler> AttrappenDokument::medienKasten(int index) {
  return kaesten_.at(static_cast<size_t>(index));
}

std::expected<GrauBild, Fehler> AttrappenDokument::zeichne(int index, const Zeichnung& zeichnung) {
  zeichnungen.emplace_back(index, zeichnung);
  GrauBild bild{.breite = zeichnung.breite, .hoehe = zeichnung.hoehe, .punkteProZoll = 72 * zeichnung.massstab,
                .pixel = std::vector<std::uint8_t>(static_cast<size_t>(zeichnung.breite) *
                                                       static_cast<size_t>(zeichnung.hoehe),
                                                   0xff),
                .tinte = {}};
  const auto breite = static_cast<size_t>(zeichnung.breite);
  for (int i = 0; i < balken; ++i) {
    const int von = zeichnung.hoehe * (2 * i + 1) / (2 * balken + 1);
    const int bis = zeichnung.hoehe * (2 * i + 2) / (2 * balken + 1);
    std::fill(bild.pixel.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(von) * breite),
              bild.pixel.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(bis) * breite), 0);
  }
  bild.pixel[0] = static_cast<std::uint8_t>((index + 1) % 256);
  return bild;
}

std::expected<Kasten, Fehler> StoerDokument::medienKasten(int index) {
  if (kastenFehlt.contains(index)) return std::unexpected(Fehler{"eingestreuter Fehler"});
  return innen_.medienKasten(index);
}

std::expected<GrauBild, Fehler> StoerDokument::zeichne(int index, const Zeichnung& zeichnung) {
  if (zeichnenScheitert.contains(index)) return std::unexpected(Fehler{"eingestreuter Fehler"});
  return innen_.zeichne(index, zeichnung);
}

std::expected<std::unique_ptr<Erkenner>, Fehler> AttrappenFabrik::erzeuge() {
  ++erzeugt;
  return std::make_unique<AttrappenErkenner>(*this);
}

std::expected<std::unique_ptr<Erkenner>, Fehler> StoerFabrik::erzeuge() {
  if (erzeugenScheitert) return std::unexpected(Fehler{"eingestreuter Fehler"});
  auto innen = innen_.erzeuge();
  if (!innen) return innen;
  return std::make_unique<StoerErkenner>(std::move(*innen), erkennenScheitert, untenScheitert, wiederholungScheitert);
}

}  // namespace ocr
