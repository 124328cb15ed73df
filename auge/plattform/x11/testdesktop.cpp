#include "auge/plattform/x11/testdesktop.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "auge/test/sitzungsbus.h"

namespace auge::x11::test {

namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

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
  if (gruppe_.ordner().empty()) {
    grund_ = "kein temporärer Ordner";
    return;
  }
  laeuft_ = starteAlles();
}

bool TestDesktop::starteAlles() {
  // Xvfb picks a free display number itself and writes it to descriptor 3.
  int rohr[2];
  if (pipe2(rohr, O_CLOEXEC) != 0) {
    grund_ = "keine Pipe";
    return false;
  }
  auto xvfb = gruppe_.spawne({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24",
                              "-nolisten", "tcp", "-noreset"},
                             rohr[1], "xvfb.log");
  close(rohr[1]);
  if (!xvfb) {
    close(rohr[0]);
    grund_ = "Xvfb lässt sich nicht starten";
    return false;
  }
  auto nummer = auge::test::leseZeile(rohr[0], 15s);
  close(rohr[0]);
  if (!nummer || nummer->empty()) {
    grund_ = "Xvfb meldet kein Display";
    return false;
  }
  display_ = ":" + *nummer;
  setenv("DISPLAY", display_.c_str(), 1);
  auge::test::setzeSitzungsumgebung(gruppe_.ordner());
  setenv("GDK_BACKEND", "x11", 1);
  // A test started from a Wayland session stays on this X11 desktop.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SWAYSOCK");
  unsetenv("XDG_SESSION_TYPE");

  auto bus = auge::test::starteSitzungsbus(gruppe_);
  if (!bus) {
    grund_ = bus.error();
    return false;
  }
  busAdresse_ = bus->adresse;
  busPid_ = bus->pid;

  Display* dpy = XOpenDisplay(display_.c_str());
  if (dpy == nullptr) {
    grund_ = "Display lässt sich nicht öffnen";
    return false;
  }
  gruppe_.spawne({"openbox", "--sm-disable"}, -1, "openbox.log");
  auto ende = Uhr::now() + 10s;
  while (!wmLaeuft(dpy) && Uhr::now() < ende) std::this_thread::sleep_for(20ms);
  bool wm = wmLaeuft(dpy);
  XCloseDisplay(dpy);
  if (!wm) {
    grund_ = "openbox startet nicht";
    return false;
  }

  auto atspi = auge::test::starteBarrierefreiheitsBus(gruppe_, busAdresse_);
  if (!atspi) {
    grund_ = atspi.error();
    return false;
  }
  return true;
}

std::optional<pid_t> TestDesktop::starte(const std::vector<std::string>& argumente) {
  if (!laeuft_) return std::nullopt;
  return gruppe_.starte(argumente);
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

void TestDesktop::beende(pid_t pid) { gruppe_.beende(pid); }

}  // namespace auge::x11::test
