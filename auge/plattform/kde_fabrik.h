// Factory of the KDE Plasma backend, built with the Wayland backend (compile definition
// AUGE_MIT_WAYLAND). Called once by the program's start-up, before the Wayland backend.
#pragma once

#include <memory>

#include "auge/plattform/plattform.h"

namespace auge {

// The backend of a KDE Plasma session whose compositor grants this program its window
// management; nullptr when no compositor answers or none grants it (sway never does).
std::unique_ptr<Plattform> neueKdePlattform();

}  // namespace auge
