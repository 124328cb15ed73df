// A throw-away sway desktop for tests: sway headless (pixman renderer, no Xwayland; as the
// unprivileged user nobody when the test runs as root, since sway refuses root), a private
// D-Bus session bus, the accessibility bus, and the programs a test starts on it (GTK
// programs natively on Wayland). Owned by one test executable; the test thread only.
//
// Every process it starts runs in one process group of its own, and the destructor ends that
// group (SIGTERM, then SIGKILL) and removes the temporary folder. The environment of the test
// process is pointed at the desktop (WAYLAND_DISPLAY, SWAYSOCK, DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR; DISPLAY is removed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auge/test/prozessgruppe.h"

namespace auge::wayland {
class Verbindung;
}

namespace auge::wayland::test {

class SwayDesktop {
 public:
  SwayDesktop();
  ~SwayDesktop();  // out of line: Verbindung is incomplete here
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  // Whether sway is installed (tests skip without it), and whether everything came up;
  // `grund()` says what is missing.
  bool swayDa() const { return swayDa_; }
  bool laeuft() const { return laeuft_; }
  const std::string& grund() const { return grund_; }
  const std::string& ordner() const { return gruppe_.ordner(); }

  // Starts a program on the desktop; its output goes to a log file in the folder.
  std::optional<pid_t> starte(const std::vector<std::string>& argumente);
  // Waits until the program shows a window in sway's tree; false on timeout. (Whether it is
  // on the accessibility bus is for the test to ask: libatspi binds a process to the first
  // session bus it meets, and a test may run an X11 desktop beside this one.)
  bool warteAufProgramm(pid_t pid, std::chrono::milliseconds frist = std::chrono::seconds(20));
  // Runs a sway command over IPC; whether it succeeded.
  bool befehl(const std::string& befehl);

 private:
  bool starteAlles();

  auge::test::Prozessgruppe gruppe_{"/tmp/auge-sway-test-XXXXXX"};
  bool swayDa_ = false;
  bool laeuft_ = false;
  std::string grund_;
  std::string swaySock_;
  // The desktop's keyboard: headless sway has no input devices, and without a keyboard no
  // window gets the keyboard focus (GTK then reports no window active). Declared after the
  // group: it lets go of sway before the group ends it.
  std::unique_ptr<Verbindung> tastatur_;
};

}  // namespace auge::wayland::test
