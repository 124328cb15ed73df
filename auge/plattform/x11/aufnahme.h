// Capture of one client window into an RGB Bild. Free functions on
// an Anzeige; command thread only.
#pragma once

#include <X11/Xlib.h>

#include <expected>

#include "auge/plattform/plattform.h"
#include "auge/plattform/x11/anzeige.h"

namespace auge::x11 {

enum class AufnahmeFehler { fensterWeg, fehlgeschlagen };

// Keeps the contents of every top-level window in off-screen storage (XComposite, automatic
// redirection), so that covered windows can be captured whole. False when the server has no
// XComposite; capture then reads the window as it shows on screen.
bool leiteUm(Anzeige& a);

// The client window's contents at full size, without frame or pointer.
std::expected<Bild, AufnahmeFehler> fangeFenster(Anzeige& a, Window klient, bool umgeleitet);

}  // namespace auge::x11
