// Many D-Bus calls at once on one connection, their replies collected as they arrive: what
// lets a tree walk wait for one round trip per batch instead of one per call. A free function;
// the calls are sent and their replies read on the calling thread.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <string>
#include <vector>

namespace auge::atspi {

// One asynchronous call and what to do with its reply (a message whose body has the signature
// `typ`, positioned at its start) or its failure (an accessibility result code, as libatspi's
// calls give it; a reply of another signature is a failure too).
struct Ruf {
  std::string pfad;
  const char* schnittstelle;
  const char* methode;
  std::function<int(sd_bus_message*)> parameter;  // appends the arguments; empty for none
  const char* typ;
  std::function<void(sd_bus_message*)> antwort;
  std::function<void(int)> fehler;
};

// The arguments of org.freedesktop.DBus.Properties.Get for one property.
std::function<int(sd_bus_message*)> eigenschaft(const char* schnittstelle, const char* name);

// Sends all calls at once to `bus` (by name on a bus connection, to the peer on a direct one)
// and returns when every call has ended; calls still open at the clock value `frist` are
// dropped (neither callback runs for them). Each call waits at most `zeitMs`;
// `zeitUeberschritten` is set when one got no answer in that time.
void rufeAlle(sd_bus* leitung, const std::string& bus, std::vector<Ruf>& rufe, int zeitMs,
              double frist, bool& zeitUeberschritten);

}  // namespace auge::atspi
