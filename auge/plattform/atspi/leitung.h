// sd-bus connections, for the bulk reads of a tree walk and the other calls auge makes with
// sd-bus. A walk sends hundreds of small calls; sd-bus handles each on the calling thread with
// a fraction of the work GDBus spends on it (no worker thread, no task object, no hop between
// main contexts), which is most of what a walk costs auge. Owned by their users; command
// thread only.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace auge::atspi {

struct LeitungSchliessen {
  // Closes without flushing: a program that stopped reading must not hold auge.
  void operator()(sd_bus* b) const { sd_bus_close_unref(b); }
};
using Leitung = std::unique_ptr<sd_bus, LeitungSchliessen>;

// Connects to the message bus at `adresse` as a client and says hello; null when that is not
// done within `ms` milliseconds.
Leitung leitungZumBus(const std::string& adresse, int ms);

// Speaks D-Bus as a client on `sockel`, a connected socket to a program's own address, which
// it takes over (closed on failure too); null when the handshake is not done within `ms`.
Leitung leitungUeberSockel(int sockel, int ms);

// Whether the connection still stands: reads what arrived meanwhile (a closed peer shows only
// then) and drops it, since nothing is asked for outside a batch of calls.
bool leitungOffen(sd_bus* leitung);

}  // namespace auge::atspi
