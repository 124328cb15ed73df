#include "auge/plattform/wayland/wayland_plattform.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "auge/plattform/bilddatei.h"
#include "auge/plattform/tastentabelle.h"
#include "auge/plattform/wayland_fabrik.h"
#include "auge/plattform/wayland/compositor_fenster.h"

namespace auge {

std::unique_ptr<Plattform> neueWaylandPlattform() {
  atspi::stilleGlib();
  // Without a compositor to talk to there is no Wayland session, whatever else is set.
  auto verbindung = wayland::Verbindung::oeffne();
  if (!verbindung) return nullptr;
  std::unique_ptr<wayland::SwayIpc> ipc;
  if (const char* sock = std::getenv("SWAYSOCK"); sock != nullptr && *sock != '\0') {
    ipc = wayland::SwayIpc::verbinde(sock);
    // A socket that takes the connection but gives no layout tree is no sway to rely on.
    if (ipc && !ipc->baum()) ipc.reset();
  }
  return std::make_unique<wayland::WaylandPlattform>(std::move(ipc), std::move(verbindung));
}

}  // namespace auge

namespace auge::wayland {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the compositor may take to hand the focus to an activated window.
constexpr auto fokusFrist = 1500ms;
// How long the windows the compositor reported stand in when it does not answer.
constexpr auto altFrist = 3s;
// How long the bus's windows stand while the compositor's toplevels stay as they were.
constexpr auto busFrist = 1s;
// How long a raised window takes to be drawn on top before it is captured.
constexpr auto zeichenZeit = 60ms;

}  // namespace

Punkt ursprung(const Rechteck& sichtbar, const atspi::FensterAngabe& angabe) {
  // The extents are relative to the program's surface. A program that draws its own frame
  // and shadow reports a surface larger than the window the compositor places: its visible
  // window is where its children lie (a header bar on top, the content below), else, without
  // children that fill it, the margin is taken as equal on both sides.
  Punkt rand{(angabe.lage.breite - sichtbar.breite) / 2, (angabe.lage.hoehe - sichtbar.hoehe) / 2};
  if (angabe.inhalt && std::abs(angabe.inhalt->breite - sichtbar.breite) <= 2 &&
      std::abs(angabe.inhalt->hoehe - sichtbar.hoehe) <= 2) {
    rand = Punkt{angabe.inhalt->x - angabe.lage.x, angabe.inhalt->y - angabe.lage.y};
  }
  if (rand.x < 0 || rand.y < 0) rand = Punkt{};
  return Punkt{sichtbar.x - rand.x - angabe.lage.x, sichtbar.y - rand.y - angabe.lage.y};
}

WaylandPlattform::WaylandPlattform(std::unique_ptr<SwayIpc> ipc,
                                   std::unique_ptr<Verbindung> verbindung)
    : ipc_(std::move(ipc)), verbindung_(std::move(verbindung)) {
  if (ipc_) {
    zugang_.setzeVersatz([this](const atspi::FensterAngabe& a) { return ursprungVon(a); });
  } else if (verbindung_) {
    fremd_ = Fremdfenster::binde(*verbindung_);
  }
}

std::vector<SwayFenster> WaylandPlattform::fenster() {
  if (!ipc_) return {};
  auto jetzt = Uhr::now();
  if (auto baum = ipc_->baum()) {
    letzteFenster_ = fensterAusBaum(*baum);
    letzteZeit_ = jetzt;
    return letzteFenster_;
  }
  // A compositor busy drawing may miss the IPC's time limit now and then: the windows it
  // reported a moment ago stand in for a short while.
  if (jetzt - letzteZeit_ < altFrist) return letzteFenster_;
  return {};
}

std::optional<SwayFenster> WaylandPlattform::fensterMit(std::uint32_t nummer) {
  for (auto& f : fenster()) {
    if (f.id == nummer) return f;
  }
  return std::nullopt;
}

std::optional<Punkt> WaylandPlattform::ursprungVon(const atspi::FensterAngabe& angabe) {
  auto treffer = fensterDesProgramms(fenster(), angabe);
  if (!treffer) return std::nullopt;
  return ursprung(treffer->rahmen, angabe);
}

bool WaylandPlattform::bildschirmErlaubt() {
  return ipc_ && verbindung_ && verbindung_->lebt() && verbindung_->kannFangen();
}

std::vector<FensterInfo> WaylandPlattform::fensterListe() {
  std::vector<FensterInfo> liste;
  if (!ipc_) {
    for (auto& [info, aktiv] : busFenster()) liste.push_back(std::move(info));
    return liste;
  }
  for (const auto& f : fenster()) {
    if (f.sichtbar) liste.push_back(fensterEintrag(f));
  }
  return liste;
}

std::vector<Zuordnung> WaylandPlattform::zuordnung(bool frisch) {
  auto alle = fremd_->fenster();
  auto jetzt = Uhr::now();
  if (frisch || jetzt - busZeit_ >= busFrist || !selbeFenster(alle, busStand_)) {
    busAngaben_ = zugang_.alleFenster();
    busStand_ = alle;
    busZeit_ = jetzt;
  }
  return ordneZu(alle, busAngaben_, programmNameVon);
}

std::vector<std::pair<FensterInfo, bool>> WaylandPlattform::busFenster() {
  std::vector<std::pair<FensterInfo, bool>> liste;
  if (fremd_) {
    for (auto& z : zuordnung()) {
      FensterInfo info;
      info.nummer = z.fenster.nummer;
      info.rahmen = z.angabe.lage;
      info.ebene = 0;
      info.alpha = 1.0;
      info.besitzerPid = z.angabe.pid;
      info.besitzerName = programmNameVon(z.angabe.pid);
      if (!info.besitzerName && !z.fenster.anwendung.empty()) {
        info.besitzerName = z.fenster.anwendung;
      }
      info.titel = z.fenster.titel;
      liste.emplace_back(std::move(info), z.fenster.aktiv);
    }
    return liste;
  }
  std::int32_t letzterPid = 0;
  std::uint32_t k = 0;
  for (auto& a : zugang_.alleFenster()) {
    k = a.pid == letzterPid ? k + 1 : 0;
    letzterPid = a.pid;
    // Without a window number from the compositor: the process and the window's place among
    // its windows, which stays while the program keeps its windows.
    if (a.pid <= 0 || a.pid > 0x3FFFFF || k > 0xFF) continue;
    FensterInfo info;
    info.nummer = static_cast<std::uint32_t>(a.pid) << 8 | k;
    info.rahmen = a.lage;
    info.ebene = 0;
    info.alpha = 1.0;
    info.besitzerPid = a.pid;
    info.besitzerName = programmNameVon(a.pid);
    info.titel = a.titel;
    liste.emplace_back(std::move(info), a.aktiv);
  }
  return liste;
}

std::optional<FensterInfo> WaylandPlattform::fensterInfo(std::uint32_t nummer) {
  if (!ipc_) {
    for (auto& [info, aktiv] : busFenster()) {
      if (info.nummer == nummer) return info;
    }
    return std::nullopt;
  }
  auto f = fensterMit(nummer);
  if (!f) return std::nullopt;
  return fensterEintrag(*f);
}

std::int32_t WaylandPlattform::vornPid() {
  if (!ipc_) {
    for (auto& [info, aktiv] : busFenster()) {
      if (aktiv) return info.besitzerPid.value_or(0);
    }
    return 0;
  }
  for (const auto& f : fenster()) {
    if (f.fokus) return f.pid.value_or(0);
  }
  return 0;
}

std::optional<std::string> WaylandPlattform::bundleKennung(std::int32_t pid) {
  if (fremd_) {
    for (auto& z : zuordnung()) {
      if (z.angabe.pid == pid && !z.fenster.anwendung.empty()) return z.fenster.anwendung;
    }
    return std::nullopt;
  }
  for (const auto& f : fenster()) {
    if (f.pid == pid && !f.anwendung.empty()) return f.anwendung;
  }
  return std::nullopt;
}

bool WaylandPlattform::hatBildschirmDienst() { return true; }

void WaylandPlattform::teilbareInhalte(std::function<void(InhaltsAntwort)> fertig) {
  InhaltsAntwort antwort;
  if (!bildschirmErlaubt()) {
    antwort.fehler = aufnahmeFehlgeschlagen;
  } else {
    for (const auto& f : fenster()) {
      if (!f.sichtbar) continue;
      DienstFenster d;
      d.id = f.id;
      d.anwendungsPid = f.pid;
      antwort.fenster.push_back(std::move(d));
    }
  }
  fertig(std::move(antwort));
}

FilterInfo WaylandPlattform::filterFuer(const DienstFenster& fenster) {
  FilterInfo info;
  info.skala = 1.0f;  // layout coordinates are the points of the protocol
  if (auto f = fensterMit(fenster.id)) info.inhalt = Rechteck{0, 0, f->rahmen.breite, f->rahmen.hoehe};
  return info;
}

bool WaylandPlattform::fokussiere(std::uint32_t nummer) {
  if (!ipc_->befehl("[con_id=" + std::to_string(nummer) + "] focus")) return false;
  auto ende = Uhr::now() + fokusFrist;
  while (Uhr::now() < ende) {
    auto f = fensterMit(nummer);
    if (!f) return false;
    if (f->fokus) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::optional<Bild> WaylandPlattform::fange(std::uint32_t nummer) {
  if (!bildschirmErlaubt()) return std::nullopt;
  auto f = fensterMit(nummer);
  if (!f || !f->sichtbar) return std::nullopt;
  // Screencopy reads the screen as shown: the window comes to the front first, and the one
  // that had the focus gets it back afterwards.
  std::optional<std::uint32_t> vorher;
  if (!f->fokus) {
    for (const auto& g : fenster()) {
      if (g.fokus) vorher = g.id;
    }
    if (!fokussiere(nummer)) return std::nullopt;
    std::this_thread::sleep_for(zeichenZeit);
    f = fensterMit(nummer);
    if (!f) return std::nullopt;
  }
  auto bild = verbindung_->fange(f->rahmen);
  if (vorher) ipc_->befehl("[con_id=" + std::to_string(*vorher) + "] focus");
  return bild;
}

void WaylandPlattform::aufnahme(const DienstFenster& fenster, const AufnahmeKonfig& konfig,
                                std::function<void(AufnahmeAntwort)> fertig) {
  fertig(aufnahmeAntwort(fange(fenster.id), konfig));
}

bool WaylandPlattform::werkzeugAufnahme(std::uint32_t nummer, const std::string& pfad) {
  // The "tool" is the capture above; a failed capture leaves the file empty.
  if (auto bild = fange(nummer)) schreibeJpeg(*bild, pfad);
  return true;
}

bool WaylandPlattform::tastenEreignis(std::int32_t pid, std::uint16_t tastenCode,
                                      bool gedrueckt, std::uint64_t flags) {
  auto keysym = keysymFuer(tastenCode);
  if (!keysym || pid <= 0 || (!ipc_ && !fremd_) || !verbindung_ || !verbindung_->kannTippen()) {
    return false;
  }
  auto schluessel = std::make_pair(pid, tastenCode);
  // The whole press goes out with the key-down; the key-up reports what it did.
  if (!gedrueckt) return erledigt_.erase(schluessel) > 0;
  if (!ipc_) {
    bool gesendet = tippeOhneIpc(pid, *keysym, flags);
    if (gesendet) erledigt_.insert(schluessel);
    return gesendet;
  }

  // The compositor sends the virtual keyboard's keys to the focused window: a process without
  // the focus gets its front window activated first and the focus goes back afterwards.
  auto liste = fenster();
  std::optional<std::uint32_t> vorher;
  std::optional<std::uint32_t> ziel;
  bool hatFokus = false;
  for (const auto& f : liste) {
    if (f.fokus) {
      vorher = f.id;
      hatFokus = f.pid == pid;
    }
    if (!ziel && f.pid == pid && f.sichtbar) ziel = f.id;
  }
  if (!hatFokus) {
    if (!ziel || !fokussiere(*ziel)) {
      if (vorher) ipc_->befehl("[con_id=" + std::to_string(*vorher) + "] focus");
      return false;
    }
  }
  bool gesendet = verbindung_->tippe(*keysym, flags);
  if (!hatFokus && vorher) ipc_->befehl("[con_id=" + std::to_string(*vorher) + "] focus");
  if (gesendet) erledigt_.insert(schluessel);
  return gesendet;
}

bool WaylandPlattform::tippeOhneIpc(std::int32_t pid, std::uint32_t keysym,
                                    std::uint64_t flags) {
  // As with IPC: a process without the focus gets its window activated first, and the
  // window that had the focus (whichever program's) gets it back afterwards.
  // The bus is walked anew: a stale pairing could send the keys to another program.
  auto liste = zuordnung(true);
  std::optional<std::uint32_t> vorher;
  // busStand_ is the toplevel list just read, the activated one first.
  if (!busStand_.empty() && busStand_.front().aktiv) vorher = busStand_.front().nummer;
  std::optional<std::uint32_t> ziel;
  bool hatFokus = false;
  for (const auto& z : liste) {
    if (z.angabe.pid != pid) continue;
    if (!ziel) ziel = z.fenster.nummer;
    hatFokus |= z.fenster.aktiv;
  }
  if (!hatFokus && (!ziel || !fremd_->aktiviere(*ziel))) {
    if (vorher) fremd_->aktiviere(*vorher);
    return false;
  }
  bool gesendet = verbindung_->tippe(keysym, flags);
  if (!hatFokus && vorher) fremd_->aktiviere(*vorher);
  return gesendet;
}

}  // namespace auge::wayland
