// Opening connections within a time limit: GDBus connections to the buses, and an sd-bus
// connection to a program's own address with a check of the socket's peer before anything is
// sent. Free functions; the calling thread runs a main context of its own for the duration of
// the attempt.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "auge/plattform/atspi/atspi_objekt.h"
#include "auge/plattform/atspi/leitung.h"

namespace auge::atspi {

// Connects within `ms` milliseconds or not at all (null). A peer that accepts the socket but
// never answers (a stopped daemon or program) would otherwise hold the command through
// GDBus's handshake and its 25-second default timeout.
GRef<GDBusConnection> verbindeMitFrist(const std::string& adresse, GDBusConnectionFlags flags,
                                       int ms);

// Connects to a peer-to-peer address within `ms` milliseconds: the socket first (opened on
// `kontext`, which the caller iterates afterwards for what GIO leaves there), then `pruefe`
// judges it before a single byte is sent, then the D-Bus handshake as a client. Null when a
// step fails, `pruefe` refuses or the time runs out.
Leitung verbindeGeprueft(const std::string& adresse,
                                       const std::function<bool(GIOStream*)>& pruefe, int ms,
                                       GMainContext* kontext);

}  // namespace auge::atspi
