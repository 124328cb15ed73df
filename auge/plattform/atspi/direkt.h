// Direct connections to the programs on the accessibility bus. A toolkit's bridge offers its
// own peer-to-peer address (org.a11y.atspi.Application GetApplicationBusAddress); reads sent
// there skip the bus daemon's hop. The address is a local program's claim, so it is trusted no
// more than the bus: only a unix socket by path or abstract name is taken, and nothing is sent
// on it unless the socket's peer is the very process (pid and user) that the bus daemon
// reports for the program's bus name. Owned by Zugang; command thread only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "auge/plattform/atspi/atspi_objekt.h"
#include "auge/plattform/atspi/leitung.h"

namespace auge::atspi {

// Whether a claimed address may be connected to: exactly one "unix:" address with an absolute
// "path" or an "abstract" name (and at most a "guid"); never tcp, a launcher, a folder to
// listen in or a list of alternatives.
bool direkteAdresseErlaubt(std::string_view adresse);

// The process at the other end of a connected unix socket, as the kernel reports it
// (SO_PEERCRED); none for other streams.
struct Gegenueber {
  std::int64_t pid = -1;
  std::int64_t benutzer = -1;
};
std::optional<Gegenueber> gegenueberVon(GIOStream* strom);

class Direktverbindungen {
 public:
  Direktverbindungen();
  ~Direktverbindungen();
  Direktverbindungen(const Direktverbindungen&) = delete;
  Direktverbindungen& operator=(const Direktverbindungen&) = delete;

  struct Ergebnis {
    sd_bus* leitung = nullptr;          // null: read over the bus
    bool zeitUeberschritten = false;    // the program did not answer in time
  };

  // The direct connection to the program `busName` on the accessibility bus `bus`, opened on
  // first use. Each program is asked once: one that offers no address, offers one that is not
  // allowed, cannot be reached there or is not the peer found there is read over the bus from
  // then on. Each step waits at most `zeitMs` and not past the clock value `frist`; a program
  // that lets its address call time out is reported (and asked again next time).
  Ergebnis fuer(GDBusConnection* bus, const std::string& busName, int zeitMs, double frist);

  // Open connections; those whose program went away are dropped by the next `fuer`.
  std::size_t offen() const;

 private:
  void raeumeAuf();
  // Runs what GIO left in `kontext_` from opening sockets.
  void pumpe();

  // The context the sockets are opened in.
  GMainContext* kontext_;
  // One entry per program asked: its connection, null when it is read over the bus.
  std::unordered_map<std::string, Leitung> eintraege_;  // bus name → connection
};

}  // namespace auge::atspi
