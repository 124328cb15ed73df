// Key presses to one process only. Owned by X11Plattform; command thread only.
// The key goes through XTest like a real key while the process holds the input focus
// (checked with the server grabbed, so that the focus cannot move in between). A process
// without the focus gets its front window activated as a pager does; once the focus is there
// the key goes out and the focus returns to the window that had it. When the focus does not
// come within a bounded time nothing is sent and the press fails.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "auge/plattform/x11/anzeige.h"

namespace auge::x11 {

// X modifier mask for the event flags (Shift → ShiftMask, Command → ControlMask).
unsigned int modifikatorenFuer(std::uint64_t flags);

class Tastatur {
 public:
  explicit Tastatur(Anzeige& a);

  // Delivers a key-down or key-up (the whole press goes out with the key-down). False when
  // the key is unknown, the process has no window, does not get the focus, or the server
  // refused the event: a false never hides a delivered key-down.
  bool ereignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt, std::uint64_t flags);

 private:
  Anzeige& a_;
  bool hatXTest_ = false;
  // Keys whose whole press already went out through XTest with their key-down: a press is
  // never left half done in the server, where the focus could move before its key-up.
  std::set<std::pair<std::int32_t, std::uint16_t>> erledigt_;
};

}  // namespace auge::x11
