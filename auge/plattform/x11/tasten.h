// Key presses to one process only. Owned by X11Plattform; command thread only.
// When the process holds the input focus (checked with the server grabbed, so that the
// focus cannot move in between) the key goes through XTest like a real key; otherwise it is
// sent with XSendEvent to that process's front window and reaches no other program.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "auge/plattform/x11/anzeige.h"

namespace auge::x11 {

// The X keysym for a virtual key code of the key table; none for any other code.
std::optional<KeySym> keysymFuer(std::uint16_t tastenCode);

// X modifier mask for the event flags (Shift → ShiftMask, Command → ControlMask).
unsigned int modifikatorenFuer(std::uint64_t flags);

class Tastatur {
 public:
  explicit Tastatur(Anzeige& a);

  // Delivers a key-down or key-up. False when the key is unknown, the process has no window
  // or the server refused the event.
  bool ereignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt, std::uint64_t flags);

 private:
  Anzeige& a_;
  bool hatXTest_ = false;
  // Keys whose whole press already went out through XTest with their key-down: a press is
  // never left half done in the server, where the focus could move before its key-up.
  std::set<std::pair<std::int32_t, std::uint16_t>> erledigt_;
};

}  // namespace auge::x11
