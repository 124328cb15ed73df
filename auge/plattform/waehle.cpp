#include "auge/plattform/waehle.h"

#include <cstdlib>
#include <string_view>

#include "auge/plattform/test/szene.h"
#include "auge/plattform/test/testdesktop.h"
#ifdef AUGE_MIT_X11
#include "auge/plattform/x11_fabrik.h"
#endif

namespace auge {

namespace {

std::expected<std::unique_ptr<Plattform>, std::string> testPlattform() {
  const char* szene = std::getenv("AUGE_TESTSZENE");
  if (szene == nullptr || *szene == '\0') return std::make_unique<TestDesktop>();
  auto desktop = ladeSzene(szene);
  if (!desktop) return std::unexpected(desktop.error());
  return std::unique_ptr<Plattform>(std::move(*desktop));
}

// Where no display can be opened there is nothing to see or operate: a desktop without
// windows that grants neither permission, so "status" says so and the commands refuse.
std::unique_ptr<Plattform> ohneAnzeige() {
  auto desktop = std::make_unique<TestDesktop>();
  desktop->bildschirm = desktop->bildschirmNachAnfrage = false;
  desktop->bedienung = desktop->bedienungNachAnfrage = false;
  return desktop;
}

}  // namespace

std::expected<std::unique_ptr<Plattform>, std::string> waehlePlattform() {
  const char* wahl = std::getenv("AUGE_PLATTFORM");
  if (wahl != nullptr && std::string_view(wahl) == "test") return testPlattform();
#ifdef AUGE_MIT_X11
  if (std::unique_ptr<Plattform> x11 = neueX11Plattform()) return x11;
#endif
  return ohneAnzeige();
}

}  // namespace auge
