// KWin's window list over its window management protocol (org_kde_plasma_window_management,
// which KWin offers only to programs its session grants it to): every window with its
// number, uuid, process, application id, title, place and state, the stacking order, and
// activation. One connection of its own; the events are taken in at each request. Owned by
// the KDE backend; command thread only. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "auge/plattform/wayland/plasma_fenster.h"

namespace auge::wayland {

class KdeAnzeige;

class KdeFenster {
 public:
  // None when no compositor answers or it does not offer window management to this program.
  static std::unique_ptr<KdeFenster> oeffne();
  ~KdeFenster();
  KdeFenster(const KdeFenster&) = delete;
  KdeFenster& operator=(const KdeFenster&) = delete;

  // The windows on screen, front to back, as the compositor reports them now; what it
  // reported last when it does not answer in time, nothing once the connection broke.
  std::vector<PlasmaFenster> liste();

  // Asks the compositor to activate the window and waits until it reports it active, at most
  // `frist`; whether it is.
  bool aktiviere(std::uint32_t id,
                 std::chrono::milliseconds frist = std::chrono::milliseconds(1500));

  struct Zustand;

 private:
  KdeFenster() = default;

  std::unique_ptr<Zustand> z_;
  std::unique_ptr<KdeAnzeige> anzeige_;  // after z_: the connection goes first
};

}  // namespace auge::wayland
