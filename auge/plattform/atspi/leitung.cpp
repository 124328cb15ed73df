#include "auge/plattform/atspi/leitung.h"

#include <unistd.h>

#include <cstdint>

#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

namespace {

// Runs the connection until its handshake is done, at most until the clock value `ende`.
bool warteBisBereit(sd_bus* b, double ende) {
  while (sd_bus_is_ready(b) <= 0) {
    const int r = sd_bus_process(b, nullptr);
    if (r < 0) return false;
    if (r > 0 || sd_bus_is_ready(b) > 0) continue;
    const double rest = ende - intern::jetzt();
    if (rest <= 0) return false;
    if (sd_bus_wait(b, static_cast<std::uint64_t>(rest * 1e6) + 1) < 0) return false;
  }
  return true;
}

}  // namespace

Leitung leitungZumBus(const std::string& adresse, int ms) {
  const double ende = intern::jetzt() + ms / 1000.0;
  sd_bus* roh = nullptr;
  if (sd_bus_new(&roh) < 0) return {};
  Leitung b(roh);
  if (sd_bus_set_address(b.get(), adresse.c_str()) < 0 || sd_bus_set_bus_client(b.get(), 1) < 0 ||
      sd_bus_start(b.get()) < 0 || !warteBisBereit(b.get(), ende)) {
    return {};
  }
  return b;
}

Leitung leitungUeberSockel(int sockel, int ms) {
  const double ende = intern::jetzt() + ms / 1000.0;
  sd_bus* roh = nullptr;
  if (sd_bus_new(&roh) < 0) {
    close(sockel);
    return {};
  }
  Leitung b(roh);
  if (sd_bus_set_fd(b.get(), sockel, sockel) < 0) {
    close(sockel);
    return {};
  }
  if (sd_bus_start(b.get()) < 0 || !warteBisBereit(b.get(), ende)) return {};
  return b;
}

bool leitungOffen(sd_bus* leitung) {
  if (leitung == nullptr) return false;
  for (int i = 0; i < 10000; ++i) {
    const int r = sd_bus_process(leitung, nullptr);
    if (r < 0) return false;
    if (r == 0) break;
  }
  return sd_bus_is_open(leitung) > 0;
}

}  // namespace auge::atspi
