// Window capture on KDE Plasma through KWin's screenshot service on the session bus
// (org.kde.KWin.ScreenShot2.CaptureWindow, answered only for programs the session grants
// it to): KWin draws the window by itself, wherever it is in the stack, and writes its pixels
// into a pipe. The reply and the pipe are both bounded in size and time. One bus connection
// of its own. Owned by the KDE backend; command thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auge/plattform/atspi/leitung.h"
#include "auge/plattform/wayland/kwin_bild.h"

namespace auge::wayland {

struct KwinFoto {
  KwinBildAngaben angaben;
  std::vector<std::uint8_t> daten;  // exactly kwinBildLaenge(angaben) bytes
};

class KdeFoto {
 public:
  // None when there is no session bus or KWin's screenshot service refuses this program.
  static std::unique_ptr<KdeFoto> oeffne();

  // The window with this uuid as KWin draws it (with the margin the program draws around
  // it); none when KWin refused, the window is gone or the image did not come in time.
  std::optional<KwinFoto> fange(const std::string& uuid);

 private:
  KdeFoto() = default;

  atspi::Leitung bus_;
};

}  // namespace auge::wayland
