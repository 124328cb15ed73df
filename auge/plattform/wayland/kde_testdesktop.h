// A throw-away KDE Plasma desktop for tests: KWin headless (its virtual backend, OpenGL in
// software, no Xwayland, no lock screen), a private D-Bus session bus, the accessibility
// bus, and the programs a test starts on it (GTK programs natively on Wayland). The programs
// named at construction (by their executable's path; the test executable always) are granted
// KWin's window management, fake input and screenshot service through .desktop files in the
// desktop's own data folder, as a Plasma session grants them. Owned by one test executable;
// the test thread only.
//
// Every process it starts runs in one process group of its own, and the destructor ends that
// group (SIGTERM, then SIGKILL) and removes the temporary folder. The environment of the test
// process is pointed at the desktop (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR and the other XDG folders; DISPLAY and SWAYSOCK are removed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auge/test/prozessgruppe.h"

namespace auge::wayland {
class KdeFenster;
}

namespace auge::wayland::test {

class KdeDesktop {
 public:
  explicit KdeDesktop(const std::vector<std::string>& erlaubt);
  ~KdeDesktop();  // out of line: KdeFenster is incomplete here
  KdeDesktop(const KdeDesktop&) = delete;
  KdeDesktop& operator=(const KdeDesktop&) = delete;

  // Whether KWin is installed (tests skip without it), and whether everything came up;
  // `grund()` says what is missing.
  bool kwinDa() const { return kwinDa_; }
  bool laeuft() const { return laeuft_; }
  const std::string& grund() const { return grund_; }
  const std::string& ordner() const { return gruppe_.ordner(); }

  // Starts a program on the desktop; its output goes to a log file in the folder.
  std::optional<pid_t> starte(const std::vector<std::string>& argumente);
  // Waits until the program shows a window in KWin's window list; false on timeout.
  bool warteAufProgramm(pid_t pid, std::chrono::milliseconds frist = std::chrono::seconds(20));
  // Activates the program's front window, as a click on it would; whether KWin reports it
  // active.
  bool aktiviere(pid_t pid);

 private:
  bool starteAlles(const std::vector<std::string>& erlaubt);

  auge::test::Prozessgruppe gruppe_{"/tmp/auge-kwin-test-XXXXXX"};
  bool kwinDa_ = false;
  bool laeuft_ = false;
  std::string grund_;
  // The test's own view of KWin's windows. Declared after the group: it lets go of KWin
  // before the group ends it.
  std::unique_ptr<KdeFenster> fenster_;
};

}  // namespace auge::wayland::test
