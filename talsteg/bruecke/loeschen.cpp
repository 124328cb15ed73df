// Erasure: log the device out (when asked), close everything, remove the databases and the
// voice-message files, and end the process with exit code 3 shortly after.
#include <chrono>
#include <filesystem>
#include <thread>

#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/start.h"

namespace talsteg {

bool Bruecke::allesLoeschen(bool serverAbmelden, std::string_view grund) {
  using namespace std::chrono_literals;
  bool abgemeldet = false;
  if (serverAbmelden && client->store()->id()) {
    const auto kontext = wa::Context::withTimeout(15s);
    if (!client->isConnected()) {
      (void)client->connect();
      for (int i = 0; i < 50 && !client->isLoggedIn(); ++i) std::this_thread::sleep_for(200ms);
    }
    const auto r = client->logout(kontext);
    abgemeldet = r.has_value();
    if (!abgemeldet && client->store()->id()) {
      (void)client->store()->deleteDevice(wa::Context::background());
    }
  }

  schliessen();

  for (const char* name : {"sitzung.db", "sitzung.db-wal", "sitzung.db-shm", "nachrichten.db",
                           "nachrichten.db-wal", "nachrichten.db-shm"}) {
    std::error_code fehler;
    std::filesystem::remove(imOrdner(daten, name), fehler);
  }
  std::error_code fehler;
  std::filesystem::remove_all(imOrdner(daten, "medien"), fehler);

  setze("abgemeldet", grund);

  // Later, so that the reply of POST /abmelden goes out before the main flow ends.
  loeschungen.starte([this] {
    std::this_thread::sleep_for(300ms);
    ende.sende(3);
  });
  return abgemeldet;
}

}  // namespace talsteg
