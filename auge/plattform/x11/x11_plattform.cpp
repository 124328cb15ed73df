#include "auge/plattform/x11/x11_plattform.h"

#include "auge/plattform/bilddatei.h"
#include "auge/plattform/x11/aufnahme.h"
#include "auge/plattform/x11/fenster.h"
#include "auge/plattform/x11_fabrik.h"

namespace auge {

std::unique_ptr<Plattform> neueX11Plattform() {
  atspi::stilleGlib();
  auto anzeige = x11::Anzeige::oeffne();
  if (!anzeige) return nullptr;
  return std::make_unique<x11::X11Plattform>(std::move(anzeige));
}

}  // namespace auge

namespace auge::x11 {

X11Plattform::X11Plattform(std::unique_ptr<Anzeige> anzeige)
    : anzeige_(std::move(anzeige)), tastatur_(*anzeige_) {
  umgeleitet_ = leiteUm(*anzeige_);
}

bool X11Plattform::bildschirmErlaubt() {
  if (!anzeige_->lebt()) return false;
  Fehlerfalle falle(anzeige_->dpy());
  XWindowAttributes attr{};
  return XGetWindowAttributes(anzeige_->dpy(), anzeige_->wurzel(), &attr) != 0 &&
         falle.fehler() == 0;
}

std::vector<FensterInfo> X11Plattform::fensterListe() {
  std::vector<FensterInfo> liste;
  for (Window w : stapel(*anzeige_)) {
    if (!sichtbar(*anzeige_, w)) continue;
    if (auto info = beschreibe(*anzeige_, w)) liste.push_back(std::move(*info));
  }
  return liste;
}

Window X11Plattform::klient(std::uint32_t nummer) {
  Window w = static_cast<Window>(nummer);
  if (w == None || w == anzeige_->wurzel()) return None;
  Window oben = oberstes(*anzeige_, w);
  if (oben == None || klientIn(*anzeige_, oben) != w) return None;
  return w;
}

std::optional<FensterInfo> X11Plattform::fensterInfo(std::uint32_t nummer) {
  Window w = klient(nummer);
  if (w == None) return std::nullopt;
  return beschreibe(*anzeige_, w);
}

std::int32_t X11Plattform::vornPid() {
  Window aktiv = aktivesFenster(*anzeige_);
  if (aktiv == None) return 0;
  return x11::pidVon(*anzeige_, aktiv).value_or(0);
}

std::optional<std::string> X11Plattform::bundleKennung(std::int32_t pid) {
  for (Window w : stapel(*anzeige_)) {
    if (x11::pidVon(*anzeige_, w) != pid) continue;
    if (auto kennung = anwendungsKennung(*anzeige_, w)) return kennung;
  }
  return std::nullopt;
}

bool X11Plattform::hatBildschirmDienst() { return true; }

void X11Plattform::teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) {
  InhaltsAntwort antwort;
  if (!bildschirmErlaubt()) {
    antwort.fehler = aufnahmeFehlgeschlagen;
  } else {
    for (Window w : stapel(*anzeige_)) {
      if (!sichtbar(*anzeige_, w)) continue;
      DienstFenster f;
      f.id = static_cast<std::uint32_t>(w);
      f.anwendungsPid = x11::pidVon(*anzeige_, w);
      antwort.fenster.push_back(std::move(f));
    }
  }
  fertig(std::move(antwort));
}

FilterInfo X11Plattform::filterFuer(const DienstFenster& fenster) {
  FilterInfo info;
  info.skala = 1.0f;  // X11 coordinates are pixels
  if (auto r = rahmen(*anzeige_, static_cast<Window>(fenster.id))) {
    info.inhalt = Rechteck{0, 0, r->breite, r->hoehe};
  }
  return info;
}

void X11Plattform::aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                            std::function<void(AufnahmeAntwort)> fertig) {
  auto bild = fangeFenster(*anzeige_, static_cast<Window>(fenster.id), umgeleitet_);
  fertig(aufnahmeAntwort(bild ? std::optional(std::move(*bild)) : std::nullopt, konfig));
}

bool X11Plattform::werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) {
  // The "tool" is the capture above; a failed capture leaves the file empty.
  Window w = klient(nummer);
  if (w == None) return true;
  auto bild = fangeFenster(*anzeige_, w, umgeleitet_);
  if (bild) schreibeJpeg(*bild, pfad);
  return true;
}

bool X11Plattform::tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                                  std::uint64_t flags) {
  return tastatur_.ereignis(pid, tastenCode, gedrueckt, flags);
}

}  // namespace auge::x11
