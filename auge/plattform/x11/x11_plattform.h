// The X11 and AT-SPI2 backend of the platform seam: the window list, capture and keys from
// the X server, the accessibility tree, actions and focus from the accessibility bus.
// Created once by the program's start-up (neueX11Plattform); command thread only. The
// capture completions are called on the calling thread before the request returns.
#pragma once

#include <memory>

#include "auge/plattform/atspi/atspi_plattform.h"
#include "auge/plattform/x11/anzeige.h"
#include "auge/plattform/x11/tasten.h"

namespace auge::x11 {

class X11Plattform final : public atspi::AtspiPlattform {
 public:
  explicit X11Plattform(std::unique_ptr<Anzeige> anzeige);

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
  // The client window with this number, None when it is no client window (any more).
  Window klient(std::uint32_t nummer);

  std::unique_ptr<Anzeige> anzeige_;
  bool umgeleitet_ = false;
  Tastatur tastatur_;
};

}  // namespace auge::x11
