// Choice of the desktop backend at start-up: AUGE_PLATTFORM "test" gives the in-memory
// desktop (with the scene named by AUGE_TESTSZENE, else empty); absent or "x11" the X11
// backend when it is built in and a display opens, else an empty desktop that grants neither
// permission.
// Called once by main before the read loop.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "auge/plattform/plattform.h"

namespace auge {

std::expected<std::unique_ptr<Plattform>, std::string> waehlePlattform();

}  // namespace auge
