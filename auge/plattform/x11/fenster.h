// The window list of the X desktop: stacking order, window descriptions, the active window,
// owning processes and application ids. Free functions on an Anzeige; command thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auge/plattform/plattform.h"
#include "auge/plattform/x11/anzeige.h"

namespace auge::x11 {

// Client windows front to back: the window manager's _NET_CLIENT_LIST_STACKING when a
// window manager runs, otherwise the server's stacking order of the top-level windows.
std::vector<Window> stapel(Anzeige& a);

// Whether the window is on screen: mapped and viewable, and not hidden (minimised).
bool sichtbar(Anzeige& a, Window klient);

// The description of one client window; none when it does not exist (any more).
// Layer 0 for normal windows and dialogs, another value for docks, menus, the desktop ...
std::optional<FensterInfo> beschreibe(Anzeige& a, Window klient);

// The top-level window (a child of the root) that holds the client, its frame when a
// window manager reparented it; None when the window is gone.
Window oberstes(Anzeige& a, Window w);

// The client window inside a top-level window (the one with WM_STATE), or the window itself.
Window klientIn(Anzeige& a, Window oben);

// _NET_WM_PID of the client; none when it is not set.
std::optional<std::int32_t> pidVon(Anzeige& a, Window klient);

// The active client window: _NET_ACTIVE_WINDOW, else the client that holds the input focus.
Window aktivesFenster(Anzeige& a);

// The application id standing in for a bundle identifier: the GTK application id, else the
// class part of WM_CLASS.
std::optional<std::string> anwendungsKennung(Anzeige& a, Window klient);

// Bounds of the client window in root coordinates; none when the window is gone.
std::optional<Rechteck> rahmen(Anzeige& a, Window klient);

}  // namespace auge::x11
