// Many D-Bus calls at once on one GDBus connection, their replies collected as they arrive:
// what lets a tree walk wait for one round trip per batch instead of one per call. A free
// function; the calling thread runs its own main context for the duration of the batch.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace auge::atspi {

// One asynchronous call and what to do with its reply (a GVariant of type `typ`) or its
// failure (an accessibility result code, as libatspi's calls give it).
struct Ruf {
  std::string pfad;
  const char* schnittstelle;
  const char* methode;
  GVariant* parameter;  // floating or null; taken by the call
  const char* typ;
  std::function<void(GVariant*)> antwort;
  std::function<void(int)> fehler;
};

// Sends all calls at once to `bus` (by name on a bus connection, to the peer on a direct one)
// and returns when every call has ended; calls still open at
// the clock value `frist` are cancelled (neither callback runs for them). Each call waits at
// most `zeitMs`; `zeitUeberschritten` is set when one got no answer in that time.
void rufeAlle(GDBusConnection* verbindung, const std::string& bus, std::vector<Ruf>& rufe,
              int zeitMs, double frist, bool& zeitUeberschritten);

}  // namespace auge::atspi
