// The Wayland backend of the platform seam. The accessibility tree, actions and focus come
// from the accessibility bus (shared with X11; extents are turned from window-relative into
// screen coordinates with the window's place from the compositor). Windows, activation, keys
// and capture come from the compositor where it offers them: sway's IPC for the window list,
// stacking, pids, geometry and activation; the wlroots screencopy and virtual keyboard
// protocols for capture and keys. Without sway's IPC (no SWAYSOCK, or nothing answers on it
// at start), a wlroots compositor that offers the foreign-toplevel protocol lists its
// toplevels: each matched to a window of the accessibility bus for its process and size
// (unmatched ones are left out, see oberfenster.h), the activated one first, activation
// through the protocol and keys through the virtual keyboard; no place on screen is known,
// so capture fails as on GNOME and extents stay window-relative. Without either (GNOME) the
// window list is what the accessibility bus knows, capture and keys fail, and extents stay
// window-relative. Created once by the program's start-up
// (neueWaylandPlattform); command thread only. The capture completions are called on the
// calling thread before the request returns.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "auge/plattform/atspi/atspi_plattform.h"
#include "auge/plattform/wayland/fremdfenster.h"
#include "auge/plattform/wayland/sway_baum.h"
#include "auge/plattform/wayland/sway_ipc.h"
#include "auge/plattform/wayland/verbindung.h"

namespace auge::wayland {

// Where the surface of a window lies on screen: `sichtbar` is the window as the compositor
// places it, `angabe` the top-level window as the program reports it (relative to its
// surface). Added to the program's extents it makes them screen coordinates.
Punkt ursprung(const Rechteck& sichtbar, const atspi::FensterAngabe& angabe);

class WaylandPlattform final : public atspi::AtspiPlattform {
 public:
  // Either may be null: without IPC no window list, without a connection no capture or keys.
  WaylandPlattform(std::unique_ptr<SwayIpc> ipc, std::unique_ptr<Verbindung> verbindung);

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
  // The compositor's windows, front to back; empty without IPC.
  std::vector<SwayFenster> fenster();
  std::optional<SwayFenster> fensterMit(std::uint32_t nummer);
  // Without sway's list: the compositor's toplevels matched to the accessibility bus's
  // windows where the compositor lists them, else the windows the bus knows; each with
  // whether it is active. Their places are the programs' own (window-relative).
  std::vector<std::pair<FensterInfo, bool>> busFenster();
  // The compositor's toplevels (asked each time) paired with the bus's windows. The bus walk
  // is the slow part and a command asks several times: its windows are reused while the
  // toplevels' titles, app ids and number stay as they were, for at most a second, unless
  // `frisch`.
  std::vector<Zuordnung> zuordnung(bool frisch = false);
  // Keys through the foreign-toplevel protocol's activation (the process's most recently
  // active matched window), the focus going back afterwards.
  bool tippeOhneIpc(std::int32_t pid, std::uint32_t keysym, std::uint64_t flags);
  // Gives the window the keyboard focus and waits until the compositor reports it, at most
  // `frist`; whether it has it.
  bool fokussiere(std::uint32_t nummer);
  // The window's pixels on screen, captured after it was raised; none when it cannot be.
  std::optional<Bild> fange(std::uint32_t nummer);
  // Where the surface of a program's window lies on screen (the extents hook).
  std::optional<Punkt> ursprungVon(const atspi::FensterAngabe& angabe);

  std::unique_ptr<SwayIpc> ipc_;
  std::unique_ptr<Verbindung> verbindung_;
  // After the connection it lives on: it goes first.
  std::unique_ptr<Fremdfenster> fremd_;
  std::set<std::pair<std::int32_t, std::uint16_t>> erledigt_;
  std::vector<SwayFenster> letzteFenster_;
  std::chrono::steady_clock::time_point letzteZeit_{};
  std::vector<Oberfenster> busStand_;  // the toplevels when the bus was last walked
  std::vector<atspi::FensterAngabe> busAngaben_;
  std::chrono::steady_clock::time_point busZeit_{};
};

}  // namespace auge::wayland
