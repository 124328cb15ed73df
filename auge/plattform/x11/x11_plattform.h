// The X11 and AT-SPI2 backend of the platform seam: the window list, capture and keys from
// the X server, the accessibility tree, actions and focus from the accessibility bus.
// Created once by the program's start-up (neueX11Plattform); command thread only. The
// capture completions are called on the calling thread before the request returns.
#pragma once

#include <memory>

#include "auge/plattform/plattform.h"
#include "auge/plattform/x11/anzeige.h"
#include "auge/plattform/x11/tasten.h"
#include "auge/plattform/x11/zugang.h"

namespace auge::x11 {

class X11Plattform final : public Plattform {
 public:
  explicit X11Plattform(std::unique_ptr<Anzeige> anzeige);

  bool bildschirmErlaubt() override;
  bool bildschirmAnfragen() override;
  bool bedienungErlaubt() override;
  bool bedienungAnfragen() override;
  bool sichereEingabeAn() override;
  std::expected<ElementRef, int> fokusElement() override;
  void setzeStandardZeitlimit(double sekunden) override;

  std::vector<FensterInfo> fensterListe() override;
  std::optional<FensterInfo> fensterInfo(std::uint32_t nummer) override;
  std::int32_t vornPid() override;
  std::optional<std::string> bundleKennung(std::int32_t pid) override;

  ElementRef anwendungsElement(std::int32_t pid) override;
  std::expected<AttributWert, int> attribut(const ElementRef& element,
                                            std::string_view name) override;
  void setzeZeitlimit(const ElementRef& element, double sekunden) override;
  bool istSetzbar(const ElementRef& element, std::string_view name) override;
  int setzeAttribut(const ElementRef& element, std::string_view name,
                    const AttributWert& wert) override;
  int fuehreAus(const ElementRef& element, std::string_view aktion) override;
  std::int32_t pidVon(const ElementRef& element) override;
  void vorLauf(const ElementRef& wurzel, double frist) override;
  void nachLauf() override;
  // Whether tree walks are read ahead in bulk (on by default), and whether the last one was:
  // tests compare both ways of walking.
  void setzeBuendeln(bool an) { zugang_.setzeBuendeln(an); }
  bool letzterLaufGebuendelt() const { return zugang_.letzterLaufGebuendelt(); }
  // The same for the programs' direct connections (tests compare them with the bus), and
  // how many are open.
  void setzeDirekt(bool an) { zugang_.setzeDirekt(an); }
  bool letzterLaufDirekt() const { return zugang_.letzterLaufDirekt(); }
  std::size_t direktOffen() const { return zugang_.direktOffen(); }

  bool hatBildschirmDienst() override;
  void teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) override;
  FilterInfo filterFuer(const DienstFenster& fenster) override;
  void aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                std::function<void(AufnahmeAntwort)> fertig) override;
  bool werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) override;

  bool tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                      std::uint64_t flags) override;
  double uhr() override;

 private:
  // The client window with this number, None when it is no client window (any more).
  Window klient(std::uint32_t nummer);

  std::unique_ptr<Anzeige> anzeige_;
  bool umgeleitet_ = false;
  Tastatur tastatur_;
  Zugang zugang_;
};

}  // namespace auge::x11
