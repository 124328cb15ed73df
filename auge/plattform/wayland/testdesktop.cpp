#include "auge/plattform/wayland/testdesktop.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auge/plattform/wayland/sway_baum.h"
#include "auge/plattform/wayland/sway_ipc.h"
#include "auge/plattform/wayland/verbindung.h"

extern char** environ;

namespace auge::wayland::test {

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// The unprivileged user sway runs as when the test runs as root.
constexpr uid_t niemand = 65534;

std::optional<std::string> leseZeile(int fd, std::chrono::milliseconds frist) {
  std::string zeile;
  auto ende = Uhr::now() + frist;
  while (Uhr::now() < ende) {
    pollfd p{fd, POLLIN, 0};
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(rest.count(), 1))) <= 0) continue;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return zeile;
    zeile += c;
  }
  return std::nullopt;
}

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
  char vorlage[] = "/tmp/auge-sway-test-XXXXXX";
  if (mkdtemp(vorlage) == nullptr) {
    grund_ = "kein temporärer Ordner";
    return;
  }
  ordner_ = vorlage;
  laeuft_ = starteAlles();
}

SwayDesktop::~SwayDesktop() {
  tastatur_.reset();
  if (gruppe_ > 0) {
    kill(-gruppe_, SIGTERM);
    auto ende = Uhr::now() + 3s;
    for (pid_t k : kinder_) {
      while (Uhr::now() < ende) {
        pid_t r = waitpid(k, nullptr, WNOHANG);
        if (r == k || r < 0) break;
        std::this_thread::sleep_for(10ms);
      }
    }
    kill(-gruppe_, SIGKILL);
    for (pid_t k : kinder_) waitpid(k, nullptr, WNOHANG);
  }
  if (!ordner_.empty()) {
    std::error_code fehler;
    std::filesystem::remove_all(ordner_, fehler);
  }
}

std::optional<pid_t> SwayDesktop::spawne(const std::vector<std::string>& argumente, int extraFd,
                                         const std::string& log) {
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  std::string logPfad = ordner_ + "/" + log;
  posix_spawn_file_actions_addopen(&aktionen, 1, logPfad.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&aktionen, 1, 2);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&aktionen, extraFd, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, gruppe_);
  sigset_t leer;
  sigemptyset(&leer);
  posix_spawnattr_setsigmask(&attr, &leer);
  std::vector<char*> argv;
  for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, argv[0], &aktionen, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attr);
  if (r != 0) return std::nullopt;
  if (gruppe_ == 0) gruppe_ = pid;
  kinder_.push_back(pid);
  return pid;
}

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
  std::string swayOrdner = ordner_ + "/sway";
  if (chmod(ordner_.c_str(), 0711) != 0 || mkdir(swayOrdner.c_str(), 0700) != 0 ||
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
  if (!spawne(sway, -1, "sway.log")) {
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

  setenv("XDG_RUNTIME_DIR", ordner_.c_str(), 1);
  setenv("HOME", ordner_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (ordner_ + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (ordner_ + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (ordner_ + "/data").c_str(), 1);
  setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  setenv("SWAYSOCK", swaySock_.c_str(), 1);
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("GDK_BACKEND", "wayland", 1);
  setenv("NO_AT_BRIDGE", "0", 1);
  setenv("GTK_A11Y", "atspi", 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  unsetenv("AT_SPI_BUS_ADDRESS");

  std::string buskonfig = ordner_ + "/sitzung.conf";
  std::ofstream(buskonfig) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                              "Configuration 1.0//EN\"\n \"http://www.freedesktop.org/standards/"
                              "dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                              "<listen>unix:dir="
                           << ordner_
                           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  int rohr[2];
  if (pipe2(rohr, O_CLOEXEC) != 0) return false;
  auto bus = spawne({"dbus-daemon", "--nofork", "--config-file=" + buskonfig, "--print-address=3"},
                    rohr[1], "dbus.log");
  close(rohr[1]);
  auto adresse = bus ? leseZeile(rohr[0], 10s) : std::nullopt;
  close(rohr[0]);
  if (!adresse) {
    grund_ = "dbus-daemon startet nicht";
    return false;
  }
  busAdresse_ = *adresse;
  setenv("DBUS_SESSION_BUS_ADDRESS", busAdresse_.c_str(), 1);

  for (const char* pfad : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
    if (std::filesystem::exists(pfad)) {
      spawne({pfad, "--launch-immediately"}, -1, "atspi.log");
      break;
    }
  }
  ende = Uhr::now() + 10s;
  while (Uhr::now() < ende) {
    GError* fehler = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        busAdresse_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &fehler);
    if (fehler != nullptr) g_clear_error(&fehler);
    bool da = false;
    if (c != nullptr) {
      GVariant* r = g_dbus_connection_call_sync(c, "org.a11y.Bus", "/org/a11y/bus",
                                                "org.a11y.Bus", "GetAddress", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
                                                &fehler);
      if (fehler != nullptr) g_clear_error(&fehler);
      da = r != nullptr;
      if (r != nullptr) g_variant_unref(r);
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    if (da) return true;
    std::this_thread::sleep_for(50ms);
  }
  grund_ = "der Barrierefreiheits-Bus startet nicht";
  return false;
}

std::optional<pid_t> SwayDesktop::starte(const std::vector<std::string>& argumente) {
  if (!laeuft_) return std::nullopt;
  std::string log = std::filesystem::path(argumente.front()).filename().string() + ".log";
  return spawne(argumente, -1, log);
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
