// Factory of the Wayland backend, built only when auge/plattform/wayland/ exists (compile
// definition AUGE_MIT_WAYLAND). Called once by the program's start-up.
#pragma once

#include <memory>

#include "auge/plattform/plattform.h"

namespace auge {

// The backend of a Wayland session; nullptr when no compositor answers on WAYLAND_DISPLAY.
// sway's IPC is used where SWAYSOCK names it.
std::unique_ptr<Plattform> neueWaylandPlattform();

}  // namespace auge
