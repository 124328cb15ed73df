#include "auge/plattform/wayland/kde_plattform.h"

#include <cmath>
#include <cstdlib>

#include "auge/plattform/bilddatei.h"
#include "auge/plattform/kde_fabrik.h"
#include "auge/plattform/tastentabelle.h"
#include "auge/plattform/wayland/compositor_fenster.h"
#include "auge/plattform/wayland/wayland_plattform.h"

namespace auge {

std::unique_ptr<Plattform> neueKdePlattform() {
  // Only KWin offers its window management, so sway keeps its own backend; SWAYSOCK is not
  // asked (a session started from a sway session may have inherited it).
  atspi::stilleGlib();
  auto fenster = wayland::KdeFenster::oeffne();
  if (!fenster) return nullptr;
  return std::make_unique<wayland::KdePlattform>(std::move(fenster), wayland::KdeTasten::oeffne(),
                                                 wayland::KdeFoto::oeffne());
}

}  // namespace auge

namespace auge::wayland {

KdePlattform::KdePlattform(std::unique_ptr<KdeFenster> fenster, std::unique_ptr<KdeTasten> tasten,
                           std::unique_ptr<KdeFoto> foto)
    : fenster_(std::move(fenster)), tasten_(std::move(tasten)), foto_(std::move(foto)) {
  zugang_.setzeVersatz([this](const atspi::FensterAngabe& a) { return ursprungVon(a); });
}

std::optional<PlasmaFenster> KdePlattform::fensterMit(std::uint32_t nummer) {
  for (auto& f : fenster_->liste()) {
    if (f.id == nummer) return f;
  }
  return std::nullopt;
}

std::optional<Punkt> KdePlattform::ursprungVon(const atspi::FensterAngabe& angabe) {
  auto treffer = fensterDesProgramms(fenster_->liste(), angabe);
  if (!treffer || !treffer->rahmen) return std::nullopt;
  return ursprung(*treffer->rahmen, angabe);
}

bool KdePlattform::bildschirmErlaubt() { return foto_ != nullptr; }

std::vector<FensterInfo> KdePlattform::fensterListe() {
  std::vector<FensterInfo> liste;
  for (const auto& f : fenster_->liste()) liste.push_back(fensterEintrag(f));
  return liste;
}

std::optional<FensterInfo> KdePlattform::fensterInfo(std::uint32_t nummer) {
  auto f = fensterMit(nummer);
  if (!f) return std::nullopt;
  return fensterEintrag(*f);
}

std::int32_t KdePlattform::vornPid() {
  for (const auto& f : fenster_->liste()) {
    if ((f.zustand & plasmaAktiv) != 0) return f.pid.value_or(0);
  }
  return 0;
}

std::optional<std::string> KdePlattform::bundleKennung(std::int32_t pid) {
  for (const auto& f : fenster_->liste()) {
    if (f.pid == pid && !f.anwendung.empty()) return f.anwendung;
  }
  return std::nullopt;
}

bool KdePlattform::hatBildschirmDienst() { return true; }

void KdePlattform::teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) {
  InhaltsAntwort antwort;
  if (!bildschirmErlaubt()) {
    antwort.fehler = aufnahmeFehlgeschlagen;
  } else {
    for (const auto& f : fenster_->liste()) {
      DienstFenster d;
      d.id = f.id;
      d.anwendungsPid = f.pid;
      antwort.fenster.push_back(std::move(d));
    }
  }
  fertig(std::move(antwort));
}

FilterInfo KdePlattform::filterFuer(const DienstFenster& fenster) {
  FilterInfo info;
  info.skala = 1.0f;  // KWin's coordinates are the points of the protocol
  if (auto f = fensterMit(fenster.id); f && f->rahmen) {
    info.inhalt = Rechteck{0, 0, f->rahmen->breite, f->rahmen->hoehe};
  }
  return info;
}

std::optional<Bild> KdePlattform::fange(std::uint32_t nummer) {
  if (!foto_) return std::nullopt;
  auto f = fensterMit(nummer);
  if (!f || !f->rahmen) return std::nullopt;
  auto foto = foto_->fange(f->uuid);
  if (!foto) return std::nullopt;
  const auto& a = foto->angaben;
  double skala = a.skala > 0 && a.skala <= 8 ? a.skala : 1.0;
  int breite = static_cast<int>(std::lround(f->rahmen->breite * skala));
  int hoehe = static_cast<int>(std::lround(f->rahmen->hoehe * skala));
  // KWin draws the window's whole surface, with the shadow a program that decorates its
  // window itself puts around it: the window is where the image is opaque, else it is taken
  // to lie in the middle.
  std::optional<Punkt> rand;
  if (static_cast<int>(a.breite) > breite || static_cast<int>(a.hoehe) > hoehe) {
    rand = deckenderRand(a, foto->daten, breite, hoehe);
  }
  auto aus = zuschnitt(static_cast<int>(a.breite), static_cast<int>(a.hoehe), breite, hoehe, rand);
  if (!aus) return std::nullopt;
  return kwinBild(a, foto->daten, *aus);
}

void KdePlattform::aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                            std::function<void(AufnahmeAntwort)> fertig) {
  fertig(aufnahmeAntwort(fange(fenster.id), konfig));
}

bool KdePlattform::werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) {
  // The "tool" is the capture above; a failed capture leaves the file empty.
  if (auto bild = fange(nummer)) schreibeJpeg(*bild, pfad);
  return true;
}

bool KdePlattform::tastenEreignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                                  std::uint64_t flags) {
  auto keysym = keysymFuer(tastenCode);
  if (!keysym || pid <= 0 || !tasten_) return false;
  auto schluessel = std::make_pair(pid, tastenCode);
  // The whole press goes out with the key-down; the key-up reports what it did.
  if (!gedrueckt) return erledigt_.erase(schluessel) > 0;

  // KWin sends the keys to the active window: a process without it gets its front window
  // activated first, and the window that had it gets it back afterwards.
  std::optional<std::uint32_t> vorher;
  std::optional<std::uint32_t> ziel;
  bool hatFokus = false;
  for (const auto& f : fenster_->liste()) {
    if ((f.zustand & plasmaAktiv) != 0) {
      vorher = f.id;
      hatFokus = f.pid == pid;
    }
    if (!ziel && f.pid == pid) ziel = f.id;
  }
  if (!hatFokus && (!ziel || !fenster_->aktiviere(*ziel))) {
    if (vorher) fenster_->aktiviere(*vorher);
    return false;
  }
  bool gesendet = tasten_->tippe(*keysym, flags);
  if (!hatFokus && vorher) fenster_->aktiviere(*vorher);
  if (gesendet) erledigt_.insert(schluessel);
  return gesendet;
}

}  // namespace auge::wayland
