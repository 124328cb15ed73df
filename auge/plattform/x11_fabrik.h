// Factory of the X11/AT-SPI backend, built only when auge/plattform/x11/ exists
// (compile definition AUGE_MIT_X11). Called once by the program's start-up.
#pragma once

#include <memory>

#include "auge/plattform/plattform.h"

namespace auge {

// The backend of the real Linux desktop; nullptr when no X display can be opened.
std::unique_ptr<Plattform> neueX11Plattform();

}  // namespace auge
