// Test helper: the session side every desktop test shares once its display is up: the
// environment GTK programs need to talk on the accessibility bus, a private D-Bus session bus
// and the accessibility bus launcher on it. Free functions; the test thread only (they change
// the process environment).
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

#include "auge/test/prozessgruppe.h"

namespace auge::test {

// Points home, runtime and XDG folders at `ordner` and has GTK programs expose themselves on
// the accessibility bus (no portals, settings in memory, no inherited bus address).
void setzeSitzungsumgebung(const std::string& ordner);

struct Sitzungsbus {
  std::string adresse;
  pid_t pid = 0;
};

// Starts a session bus of its own in the group that activates nothing (no portals or other
// services), and points DBUS_SESSION_BUS_ADDRESS at it. The error says what failed.
std::expected<Sitzungsbus, std::string> starteSitzungsbus(Prozessgruppe& gruppe);

// Starts the accessibility bus launcher in the group and waits until it answers on the
// session bus at `busAdresse`. The error says what failed.
std::expected<void, std::string> starteBarrierefreiheitsBus(Prozessgruppe& gruppe,
                                                            const std::string& busAdresse);

}  // namespace auge::test
