// Choice of the desktop backend at start-up. AUGE_PLATTFORM overrides: "test" gives the
// in-memory desktop (with the scene named by AUGE_TESTSZENE, else empty), "x11" or
// "wayland" that backend alone. Otherwise a Wayland session (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE=wayland) tries the Wayland backend first and X11 (Xwayland) after it; a
// session with only DISPLAY tries X11. When no backend is built in or none connects, an empty
// desktop that grants neither permission.
// Called once by main before the read loop.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auge/plattform/plattform.h"

namespace auge {

enum class Backend { test, wayland, x11 };

// The backends to try, in order, for an environment read through `umgebung` (null when a
// variable is not set).
std::vector<Backend> backendFolge(const std::function<const char*(const char*)>& umgebung);

std::expected<std::unique_ptr<Plattform>, std::string> waehlePlattform();

}  // namespace auge
