// The connection to the Wayland compositor (WAYLAND_DISPLAY) for what only the compositor
// can do: capture a region of the screen (wlr screencopy) and type keys (one persistent
// virtual keyboard with an xkbcommon keymap; the compositor sends its keys to the focused
// window). Other parts of the backend bind further globals on the same connection
// (`binde`) and receive their events whenever this one dispatches (`rundlauf`, `warte`).
// Owned by the Wayland backend; command thread only. Every wait is bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "auge/plattform/plattform.h"

struct wl_interface;
struct wl_seat;

namespace auge::wayland {

class Verbindung {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY; none when none answers.
  static std::unique_ptr<Verbindung> oeffne();
  ~Verbindung();
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;

  // Whether the compositor offers screen capture and virtual keyboards.
  bool kannFangen() const;
  bool kannTippen() const;
  // False once the connection broke.
  bool lebt() const;

  // The pixels of a region of the screen (layout coordinates), as RGBX; none when the
  // region lies on no output or the compositor refused.
  std::optional<Bild> fange(const Rechteck& bereich);

  // One press of the key with this X keysym, with Shift and/or Control held (flagUmschalt,
  // flagBefehl) to the window that has the keyboard focus. False when the keymap has no
  // key for it or the compositor did not take it.
  bool tippe(std::uint32_t keysym, std::uint64_t flags);

  // Creates the virtual keyboard now (else at the first key); whether it exists. A seat
  // without any keyboard gives no window the keyboard focus, so a desktop without real
  // devices needs one for its programs to have a focused window.
  bool tastaturBereit();

  // Binds the compositor's global of this interface at its version, at most `hoechstens`;
  // the proxy (to be cast to the interface's type) or null when the compositor offers none.
  void* binde(const wl_interface& schnittstelle, std::uint32_t hoechstens);
  // The seat the virtual keyboard types on; null when there is none.
  wl_seat* sitz() const;
  // Dispatches events until the compositor has answered everything sent so far; false on
  // timeout or a broken connection.
  bool rundlauf();
  // Dispatches events until `fertig` holds, at most two seconds; whether it held.
  bool warte(const std::function<bool()>& fertig);

  struct Zustand;

 private:
  Verbindung() = default;

  std::unique_ptr<Zustand> z_;
};

}  // namespace auge::wayland
