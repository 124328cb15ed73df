// Opening a GDBus connection to a D-Bus address within a time limit, for the buses and the
// programs' own addresses. A free function; the calling thread runs a main context of its own
// for the duration of the attempt.
#pragma once

#include <gio/gio.h>

#include <string>

#include "auge/plattform/atspi/atspi_objekt.h"

namespace auge::atspi {

// Connects within `ms` milliseconds or not at all (null). A peer that accepts the socket but
// never answers (a stopped daemon or program) would otherwise hold the command through
// GDBus's handshake and its 25-second default timeout.
GRef<GDBusConnection> verbindeMitFrist(const std::string& adresse, GDBusConnectionFlags flags,
                                       int ms);

}  // namespace auge::atspi
