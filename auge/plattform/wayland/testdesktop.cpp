#include "auge/plattform/wayland/testdesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auge/plattform/wayland/sway_baum.h"
#include "auge/plattform/wayland/sway_ipc.h"
#include "auge/plattform/wayland/verbindung.h"
#include "auge/test/sitzungsbus.h"

namespace auge::wayland::test {

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// The unprivileged user sway runs as when the test runs as root.
constexpr uid_t niemand = 65534;

// The file in `ordner` whose name starts with `anfang` and does not end in `ohne`.
std::string findeDatei(const std::string& ordner, std::string_view anfang, std::string_view ohne) {
  std::error_code f;
  for (const auto& e : std::filesystem::directory_iterator(ordner, f)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(anfang) && !name.ends_with(ohne)) return e.path().string();
  }
  return {};
}

}  // namespace

SwayDesktop::SwayDesktop() {
  if (gruppe_.ordner().empty()) {
    grund_ = "kein temporärer Ordner";
    return;
  }
  laeuft_ = starteAlles();
}

SwayDesktop::~SwayDesktop() = default;

bool SwayDesktop::starteAlles() {
  const char* pfade = std::getenv("PATH");
  std::string suche = pfade != nullptr ? pfade : "/usr/bin:/bin";
  for (std::size_t anfang = 0; anfang <= suche.size() && !swayDa_;) {
    std::size_t ende = std::min(suche.find(':', anfang), suche.size());
    swayDa_ = access((suche.substr(anfang, ende - anfang) + "/sway").c_str(), X_OK) == 0;
    anfang = ende + 1;
  }
  if (!swayDa_) {
    grund_ = "sway ist nicht installiert";
    return false;
  }
  // sway's runtime folder belongs to the user it runs as; the test's own folder lets that
  // user pass through to it.
  bool alsRoot = geteuid() == 0;
  const std::string& ordner = gruppe_.ordner();
  std::string swayOrdner = ordner + "/sway";
  if (chmod(ordner.c_str(), 0711) != 0 || mkdir(swayOrdner.c_str(), 0700) != 0 ||
      (alsRoot && chown(swayOrdner.c_str(), niemand, niemand) != 0)) {
    grund_ = "kein Laufzeitordner für sway";
    return false;
  }
  std::string konfig = swayOrdner + "/config";
  // Windows float at their own size, as on a desktop with a window manager that stacks them.
  std::ofstream(konfig) << "xwayland disable\n"
                           "output HEADLESS-1 resolution 1600x1000 position 0 0\n"
                           "default_border none\n"
                           "default_floating_border none\n"
                           "for_window [title=\".*\"] floating enable\n";
  if (alsRoot && chown(konfig.c_str(), niemand, niemand) != 0) return false;

  setenv("XDG_RUNTIME_DIR", swayOrdner.c_str(), 1);
  setenv("WLR_BACKENDS", "headless", 1);
  setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
  setenv("WLR_RENDERER", "pixman", 1);
  setenv("HOME", swayOrdner.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SWAYSOCK");
  std::vector<std::string> sway{"sway", "-c", konfig};
  if (alsRoot) {
    sway.insert(sway.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  if (!gruppe_.spawne(sway, -1, "sway.log")) {
    grund_ = "sway lässt sich nicht starten";
    return false;
  }
  auto ende = Uhr::now() + 15s;
  std::string wayland;
  while (Uhr::now() < ende) {
    wayland = findeDatei(swayOrdner, "wayland-", ".lock");
    swaySock_ = findeDatei(swayOrdner, "sway-ipc.", "\x01");
    if (!wayland.empty() && !swaySock_.empty() && SwayIpc::verbinde(swaySock_)) break;
    std::this_thread::sleep_for(50ms);
  }
  if (wayland.empty() || swaySock_.empty()) {
    grund_ = "sway meldet keinen Socket";
    return false;
  }
  setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  tastatur_ = Verbindung::oeffne();
  if (!tastatur_ || !tastatur_->tastaturBereit()) {
    grund_ = "sway nimmt keine Tastatur an";
    return false;
  }

  auge::test::setzeSitzungsumgebung(ordner);
  setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  setenv("SWAYSOCK", swaySock_.c_str(), 1);
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("GDK_BACKEND", "wayland", 1);

  auto bus = auge::test::starteSitzungsbus(gruppe_);
  if (!bus) {
    grund_ = bus.error();
    return false;
  }
  auto atspi = auge::test::starteBarrierefreiheitsBus(gruppe_, bus->adresse);
  if (!atspi) {
    grund_ = atspi.error();
    return false;
  }
  return true;
}

std::optional<pid_t> SwayDesktop::starte(const std::vector<std::string>& argumente) {
  if (!laeuft_) return std::nullopt;
  return gruppe_.starte(argumente);
}

bool SwayDesktop::befehl(const std::string& befehl) {
  auto ipc = SwayIpc::verbinde(swaySock_);
  return ipc && ipc->befehl(befehl);
}

bool SwayDesktop::warteAufProgramm(pid_t pid, std::chrono::milliseconds frist) {
  auto ende = Uhr::now() + frist;
  auto ipc = SwayIpc::verbinde(swaySock_);
  if (!ipc) return false;
  bool fenster = false;
  while (!fenster && Uhr::now() < ende) {
    if (auto baum = ipc->baum()) {
      for (const auto& f : fensterAusBaum(*baum)) fenster |= f.pid == pid;
    }
    if (!fenster) std::this_thread::sleep_for(50ms);
  }
  return fenster;
}

}  // namespace auge::wayland::test
