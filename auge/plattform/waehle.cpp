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

}  // namespace

std::expected<std::unique_ptr<Plattform>, std::string> waehlePlattform() {
  const char* wahl = std::getenv("AUGE_PLATTFORM");
  if (wahl != nullptr && std::string_view(wahl) == "test") return testPlattform();
#ifdef AUGE_MIT_X11
  if (std::unique_ptr<Plattform> x11 = neueX11Plattform()) return x11;
#endif
  return testPlattform();
}

}  // namespace auge
