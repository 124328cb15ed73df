#include "auge/plattform/x11/testdesktop.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace auge::x11::test {

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// Reads one line from a pipe, waiting at most `frist`.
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

bool wmLaeuft(Display* dpy) {
  Atom a = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  if (a == None) return false;
  Atom typ = None;
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* daten = nullptr;
  bool ja = XGetWindowProperty(dpy, DefaultRootWindow(dpy), a, 0, 1, False, AnyPropertyType,
                               &typ, &format, &n, &rest, &daten) == Success &&
            n == 1;
  if (daten != nullptr) XFree(daten);
  return ja;
}

// Whether a client window of the process is on the X server.
bool hatFenster(Display* dpy, pid_t pid) {
  Atom liste = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom typ = None;
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* daten = nullptr;
  bool gefunden = false;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), liste, 0, 4096, False, AnyPropertyType,
                         &typ, &format, &n, &rest, &daten) == Success &&
      daten != nullptr) {
    auto* fenster = reinterpret_cast<unsigned long*>(daten);
    for (unsigned long i = 0; i < n && !gefunden; ++i) {
      unsigned char* p = nullptr;
      unsigned long pn = 0;
      if (XGetWindowProperty(dpy, fenster[i], pidAtom, 0, 1, False, AnyPropertyType, &typ,
                             &format, &pn, &rest, &p) == Success &&
          p != nullptr && pn == 1) {
        gefunden = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(p)) == pid;
      }
      if (p != nullptr) XFree(p);
    }
  }
  if (daten != nullptr) XFree(daten);
  return gefunden;
}

// The process's application on the accessibility bus, asked through a private libatspi-free
// route: the registry lists applications by bus name; their pid comes from the bus daemon.
bool aufDemBus(pid_t pid) {
  if (!atspi_is_initialized() && atspi_init() > 1) return false;
  atspi_set_timeout(1000, 1000);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return false;
  bool gefunden = false;
  GError* fehler = nullptr;
  int n = atspi_accessible_get_child_count(desktop, &fehler);
  if (fehler != nullptr) g_clear_error(&fehler);
  for (int i = 0; i < n && !gefunden; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &fehler);
    if (fehler != nullptr) g_clear_error(&fehler);
    if (app == nullptr) continue;
    guint p = atspi_accessible_get_process_id(app, &fehler);
    if (fehler != nullptr) g_clear_error(&fehler);
    int kinder = atspi_accessible_get_child_count(app, &fehler);
    if (fehler != nullptr) g_clear_error(&fehler);
    gefunden = static_cast<pid_t>(p) == pid && kinder > 0;
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return gefunden;
}

}  // namespace

TestDesktop::TestDesktop() {
  char vorlage[] = "/tmp/auge-x11-test-XXXXXX";
  if (mkdtemp(vorlage) == nullptr) {
    grund_ = "kein temporärer Ordner";
    return;
  }
  ordner_ = vorlage;
  laeuft_ = starteAlles();
}

TestDesktop::~TestDesktop() {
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

std::optional<pid_t> TestDesktop::spawne(const std::vector<std::string>& argumente, int extraFd,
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
  posix_spawnattr_setpgroup(&attr, gruppe_);  // 0: the first process leads a new group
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

bool TestDesktop::starteAlles() {
  // Xvfb picks a free display number itself and writes it to descriptor 3.
  int rohr[2];
  if (pipe2(rohr, O_CLOEXEC) != 0) {
    grund_ = "keine Pipe";
    return false;
  }
  auto xvfb = spawne({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten",
                      "tcp", "-noreset"},
                     rohr[1], "xvfb.log");
  close(rohr[1]);
  if (!xvfb) {
    close(rohr[0]);
    grund_ = "Xvfb lässt sich nicht starten";
    return false;
  }
  auto nummer = leseZeile(rohr[0], 15s);
  close(rohr[0]);
  if (!nummer || nummer->empty()) {
    grund_ = "Xvfb meldet kein Display";
    return false;
  }
  display_ = ":" + *nummer;
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", ordner_.c_str(), 1);
  setenv("HOME", ordner_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (ordner_ + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (ordner_ + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (ordner_ + "/data").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "0", 1);
  setenv("GTK_A11Y", "atspi", 1);
  setenv("GTK_USE_PORTAL", "0", 1);
  // Settings in memory: the private bus has no dconf service to write them to.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
  // A test started from a Wayland session stays on this X11 desktop.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SWAYSOCK");
  unsetenv("XDG_SESSION_TYPE");

  // A session bus of our own that activates nothing (no portals or other services).
  std::string konfig = ordner_ + "/sitzung.conf";
  std::ofstream(konfig) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n \"http://www.freedesktop.org/standards/"
                           "dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                           "<listen>unix:dir="
                        << ordner_
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  if (pipe2(rohr, O_CLOEXEC) != 0) return false;
  auto bus = spawne({"dbus-daemon", "--nofork", "--config-file=" + konfig, "--print-address=3"},
                    rohr[1], "dbus.log");
  close(rohr[1]);
  auto adresse = bus ? leseZeile(rohr[0], 10s) : std::nullopt;
  close(rohr[0]);
  if (!adresse) {
    grund_ = "dbus-daemon startet nicht";
    return false;
  }
  busAdresse_ = *adresse;
  busPid_ = *bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", busAdresse_.c_str(), 1);

  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) {
    grund_ = "Display lässt sich nicht öffnen";
    return false;
  }
  spawne({"openbox", "--sm-disable"}, -1, "openbox.log");
  auto ende = Uhr::now() + 10s;
  while (!wmLaeuft(dpy) && Uhr::now() < ende) std::this_thread::sleep_for(20ms);
  bool wm = wmLaeuft(dpy);
  XCloseDisplay(dpy);
  if (!wm) {
    grund_ = "openbox startet nicht";
    return false;
  }

  for (const char* pfad : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
    if (std::filesystem::exists(pfad)) {
      spawne({pfad, "--launch-immediately"}, -1, "atspi.log");
      break;
    }
  }
  // The launcher is up once it answers on the session bus.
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

std::optional<pid_t> TestDesktop::starte(const std::vector<std::string>& argumente) {
  if (!laeuft_) return std::nullopt;
  std::string log = std::filesystem::path(argumente.front()).filename().string() + ".log";
  return spawne(argumente, -1, log);
}

bool TestDesktop::warteAufProgramm(pid_t pid, std::chrono::milliseconds frist) {
  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) return false;
  auto ende = Uhr::now() + frist;
  bool fenster = false;
  while (!(fenster = hatFenster(dpy, pid)) && Uhr::now() < ende) {
    std::this_thread::sleep_for(50ms);
  }
  XCloseDisplay(dpy);
  if (!fenster) return false;
  while (Uhr::now() < ende) {
    if (aufDemBus(pid)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void TestDesktop::beende(pid_t pid) {
  if (std::find(kinder_.begin(), kinder_.end(), pid) == kinder_.end()) return;
  kill(pid, SIGTERM);
  auto ende = Uhr::now() + 3s;
  while (Uhr::now() < ende && waitpid(pid, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(10ms);
  }
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  kinder_.erase(std::remove(kinder_.begin(), kinder_.end(), pid), kinder_.end());
}

}  // namespace auge::x11::test
