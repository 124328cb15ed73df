#include "ocr/attrappen.h"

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

  std::expected<std::vector<Beobachtung>, Fehler> erkenne(const GrauBild& bild) override {
    {
      std::lock_guard sperre(fabrik_.mu);
      fabrik_.threads.insert(std::this_thread::get_id());
    }
    if (fabrik_.vorErkennung) fabrik_.vorErkennung(seiteIm(bild));
    ++fabrik_.erkannt;
    return std::vector<Beobachtung>{
        Beobachtung{.x = 0.1, .y = 0.5, .breite = 0.5, .hoehe = 0.1, .text = "Seite " + std::to_string(seiteIm(bild))}};
  }

 private:
  AttrappenFabrik& fabrik_;
};

class StoerErkenner final : public Erkenner {
 public:
  StoerErkenner(std::unique_ptr<Erkenner> innen, const std::set<int>& scheitert)
      : innen_(std::move(innen)), scheitert_(scheitert) {}

  std::expected<std::vector<Beobachtung>, Fehler> erkenne(const GrauBild& bild) override {
    if (scheitert_.contains(seiteIm(bild))) return std::unexpected(Fehler{"eingestreuter Fehler"});
    return innen_->erkenne(bild);
  }

 private:
  std::unique_ptr<Erkenner> innen_;
  const std::set<int>& scheitert_;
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
                                                   0xff)};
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
  return std::make_unique<StoerErkenner>(std::move(*innen), erkennenScheitert);
}

}  // namespace ocr
