// The KDE Plasma backend of the platform seam: the accessibility part as on every Wayland
// desktop, and from KWin what it grants this program (keys in the program's .desktop file):
// the window list with pids, places, stacking and activation from its window management
// protocol, keys through its fake input, capture through its screenshot service. Extents are
// turned into screen coordinates with the window's place from KWin. Created once by the
// program's start-up (neueKdePlattform); command thread only. The capture completions are
// called on the calling thread before the request returns.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "auge/plattform/atspi/atspi_plattform.h"
#include "auge/plattform/wayland/kde_fenster.h"
#include "auge/plattform/wayland/kde_foto.h"
#include "auge/plattform/wayland/kde_tasten.h"

namespace auge::wayland {

class KdePlattform final : public atspi::AtspiPlattform {
 public:
  // The window list is required; without keys or capture those requests fail.
  KdePlattform(std::unique_ptr<KdeFenster> fenster, std::unique_ptr<KdeTasten> tasten,
               std::unique_ptr<KdeFoto> foto);

  bool bildschirmErlaubt() override;

  std::vector<FensterInfo> fensterListe() override;
  std::optional<FensterInfo> fensterInfo(std::uint32_t nummer) override;
  std::int32_t vornPid() override;
  std::optional<std::string> bundleKennung(std::int32_t pid) override;

  bool hatBildschirmDienst() override;
  void teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) override;
  FilterInfo filterFuer(const DienstFenster& fenster) override;
  void aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                std::function<void(AufnahmeAntwort)> fertig) override;
  bool werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) override;

  bool tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                      std::uint64_t flags) override;

 private:
  std::optional<PlasmaFenster> fensterMit(std::uint32_t nummer);
  // Where the surface of a program's window lies on screen (the extents hook).
  std::optional<Punkt> ursprungVon(const atspi::FensterAngabe& angabe);
  // The window's pixels; none when it cannot be captured.
  std::optional<Bild> fange(std::uint32_t nummer);

  std::unique_ptr<KdeFenster> fenster_;
  std::unique_ptr<KdeTasten> tasten_;
  std::unique_ptr<KdeFoto> foto_;
  std::set<std::pair<std::int32_t, std::uint16_t>> erledigt_;
};

}  // namespace auge::wayland
