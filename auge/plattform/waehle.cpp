#include "auge/plattform/waehle.h"

#include <cstdlib>
#include <string_view>

#include "auge/plattform/test/szene.h"
#include "auge/plattform/test/testdesktop.h"
#ifdef AUGE_MIT_X11
#include "auge/plattform/x11_fabrik.h"
#endif
#ifdef AUGE_MIT_WAYLAND
#include "auge/plattform/kde_fabrik.h"
#include "auge/plattform/wayland_fabrik.h"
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

bool gesetzt(const char* wert) { return wert != nullptr && *wert != '\0'; }

std::unique_ptr<Plattform> oeffne(Backend b) {
  switch (b) {
    case Backend::wayland:
#ifdef AUGE_MIT_WAYLAND
      // KWin's window management where it grants it, else what every compositor offers.
      if (auto kde = neueKdePlattform()) return kde;
      return neueWaylandPlattform();
#else
      return nullptr;
#endif
    case Backend::x11:
#ifdef AUGE_MIT_X11
      return neueX11Plattform();
#else
      return nullptr;
#endif
    case Backend::test:
      break;
  }
  return nullptr;
}

}  // namespace

std::vector<Backend> backendFolge(const std::function<const char*(const char*)>& umgebung) {
  const char* wahl = umgebung("AUGE_PLATTFORM");
  if (gesetzt(wahl)) {
    std::string_view w(wahl);
    if (w == "test") return {Backend::test};
    if (w == "x11") return {Backend::x11};
    if (w == "wayland") return {Backend::wayland};
  }
  const char* sitzung = umgebung("XDG_SESSION_TYPE");
  bool wayland = gesetzt(umgebung("WAYLAND_DISPLAY")) ||
                 (gesetzt(sitzung) && std::string_view(sitzung) == "wayland");
  if (wayland) return {Backend::wayland, Backend::x11};
  if (gesetzt(umgebung("DISPLAY"))) return {Backend::x11};
  return {};
}

std::expected<std::unique_ptr<Plattform>, std::string> waehlePlattform() {
  for (Backend b : backendFolge([](const char* name) { return std::getenv(name); })) {
    if (b == Backend::test) return testPlattform();
    if (auto p = oeffne(b)) return p;
  }
  return ohneAnzeige();
}

}  // namespace auge
