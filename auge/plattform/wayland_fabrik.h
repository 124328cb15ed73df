// Factory of the Wayland backend, built only when auge/plattform/wayland/ exists (compile
// definition AUGE_MIT_WAYLAND). Called once by the program's start-up.
#pragma once

#include <memory>

#include "auge/plattform/plattform.h"

namespace auge {

// The backend of a Wayland session; nullptr when neither the compositor (WAYLAND_DISPLAY) nor
// sway's IPC (SWAYSOCK) answers.
std::unique_ptr<Plattform> neueWaylandPlattform();

}  // namespace auge
