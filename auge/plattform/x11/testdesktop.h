// A throw-away desktop for tests: Xvfb on a free display, openbox, a private D-Bus session
// bus, the accessibility bus, and the programs a test starts on it. Owned by one test
// executable (one per process, set up once); the test thread only.
//
// Every process it starts runs in one process group of its own, and the destructor ends that
// group (SIGTERM, then SIGKILL) and removes the temporary folder. The environment of the test
// process is pointed at the desktop (DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "auge/test/prozessgruppe.h"

namespace auge::x11::test {

class TestDesktop {
 public:
  TestDesktop();
  ~TestDesktop() = default;
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // Whether Xvfb runs (tests skip without it), and whether everything else came up too;
  // `grund()` says what is missing.
  bool xvfbLaeuft() const { return !display_.empty(); }
  bool laeuft() const { return laeuft_; }
  const std::string& grund() const { return grund_; }
  const std::string& ordner() const { return gruppe_.ordner(); }
  const std::string& display() const { return display_; }
  // The session bus daemon (a test may stop and continue it).
  pid_t sitzungsBus() const { return busPid_; }

  // Starts a program on the desktop; its output goes to a log file in the folder.
  // None when it could not be started.
  std::optional<pid_t> starte(const std::vector<std::string>& argumente);
  // Waits until the program shows a window (with _NET_WM_PID) and its accessible application
  // is on the accessibility bus. False on timeout.
  bool warteAufProgramm(pid_t pid, std::chrono::milliseconds frist = std::chrono::seconds(20));
  // Ends one program started by `starte` and reaps it.
  void beende(pid_t pid);

 private:
  bool starteAlles();

  auge::test::Prozessgruppe gruppe_{"/tmp/auge-x11-test-XXXXXX"};
  bool laeuft_ = false;
  std::string grund_;
  std::string display_;
  std::string busAdresse_;
  pid_t busPid_ = 0;
};

}  // namespace auge::x11::test
