#include "auge/plattform/wayland/kde_testdesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auge/plattform/wayland/kde_fenster.h"
#include "auge/test/sitzungsbus.h"

namespace auge::wayland::test {

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* socketName = "wayland-kwin";

// The program's path on PATH; empty when it is not there.
std::string aufPfad(const std::string& programm) {
  const char* pfade = std::getenv("PATH");
  std::string suche = pfade != nullptr ? pfade : "/usr/bin:/bin";
  for (std::size_t anfang = 0; anfang <= suche.size();) {
    std::size_t ende = std::min(suche.find(':', anfang), suche.size());
    std::string kandidat = suche.substr(anfang, ende - anfang) + "/" + programm;
    if (access(kandidat.c_str(), X_OK) == 0) return kandidat;
    anfang = ende + 1;
  }
  return {};
}

}  // namespace

KdeDesktop::KdeDesktop(const std::vector<std::string>& erlaubt) {
  if (gruppe_.ordner().empty()) {
    grund_ = "kein temporärer Ordner";
    return;
  }
  laeuft_ = starteAlles(erlaubt);
}

KdeDesktop::~KdeDesktop() = default;

bool KdeDesktop::starteAlles(const std::vector<std::string>& erlaubt) {
  std::string kwin = aufPfad("kwin_wayland");
  kwinDa_ = !kwin.empty();
  if (!kwinDa_) {
    grund_ = "kwin_wayland ist nicht installiert";
    return false;
  }
  const std::string& ordner = gruppe_.ordner();
  auge::test::setzeSitzungsumgebung(ordner);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SWAYSOCK");

  // KWin matches a client's executable against the Exec line of the applications it knows
  // (XDG_DATA_HOME among them) and grants what that entry names.
  std::error_code f;
  fs::create_directories(ordner + "/data/applications", f);
  std::vector<std::string> programme = erlaubt;
  programme.push_back(fs::read_symlink("/proc/self/exe", f).string());
  for (std::size_t i = 0; i < programme.size(); ++i) {
    std::ofstream(ordner + "/data/applications/auge-test-" + std::to_string(i) + ".desktop")
        << "[Desktop Entry]\nType=Application\nName=auge-test-" << i
        << "\nExec=" << fs::weakly_canonical(programme[i], f).string()
        << "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_kwin_fake_input"
           "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
  }

  // KWin offers its screenshot service on the session bus it finds at start.
  auto bus = auge::test::starteSitzungsbus(gruppe_);
  if (!bus) {
    grund_ = bus.error();
    return false;
  }
  // The installed KWin carries a file capability (CAP_SYS_RESOURCE) that a container without
  // it in its bounding set refuses to execute; a copy carries none.
  std::string kopie = ordner + "/kwin_wayland";
  if (!fs::copy_file(kwin, kopie, f) || chmod(kopie.c_str(), 0755) != 0) {
    grund_ = "kwin_wayland lässt sich nicht kopieren";
    return false;
  }
  // KWin runs as the test's own user, root or not: it reads the executable of each client
  // from /proc to grant it, which it could not for another user's processes.
  if (!gruppe_.spawne({kopie, "--virtual", "--no-lockscreen", "--no-global-shortcuts",
                       "--no-kactivities", "--socket", socketName, "--width", "1600",
                       "--height", "1000"},
                      -1, "kwin.log")) {
    grund_ = "kwin_wayland lässt sich nicht starten";
    return false;
  }
  setenv("WAYLAND_DISPLAY", socketName, 1);
  auto ende = Uhr::now() + 20s;
  while (!fenster_ && Uhr::now() < ende) {
    if (fs::exists(ordner + "/" + socketName)) fenster_ = KdeFenster::oeffne();
    if (!fenster_) std::this_thread::sleep_for(50ms);
  }
  if (!fenster_) {
    grund_ = "KWin gewährt die Fensterverwaltung nicht (siehe kwin.log)";
    return false;
  }
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("GDK_BACKEND", "wayland", 1);

  auto atspi = auge::test::starteBarrierefreiheitsBus(gruppe_, bus->adresse);
  if (!atspi) {
    grund_ = atspi.error();
    return false;
  }
  return true;
}

std::optional<pid_t> KdeDesktop::starte(const std::vector<std::string>& argumente) {
  if (!laeuft_) return std::nullopt;
  return gruppe_.starte(argumente);
}

bool KdeDesktop::warteAufProgramm(pid_t pid, std::chrono::milliseconds frist) {
  auto ende = Uhr::now() + frist;
  while (Uhr::now() < ende) {
    for (const auto& f : fenster_->liste()) {
      if (f.pid == pid) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool KdeDesktop::aktiviere(pid_t pid) {
  for (const auto& f : fenster_->liste()) {
    if (f.pid == pid) return fenster_->aktiviere(f.id);
  }
  return false;
}

}  // namespace auge::wayland::test
