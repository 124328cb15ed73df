#include "auge/plattform/wayland/ereignisse.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

namespace auge::wayland {

bool verarbeiteBis(wl_display* anzeige, const std::function<bool()>& fertig,
                   std::chrono::milliseconds frist) {
  using Uhr = std::chrono::steady_clock;
  const auto ende = Uhr::now() + frist;
  while (!fertig()) {
    if (wl_display_dispatch_pending(anzeige) < 0) return false;
    if (fertig()) return true;
    if (wl_display_flush(anzeige) < 0 && errno != EAGAIN) return false;
    if (wl_display_prepare_read(anzeige) != 0) continue;
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now());
    pollfd p{wl_display_get_fd(anzeige), POLLIN, 0};
    if (rest.count() <= 0 || poll(&p, 1, static_cast<int>(rest.count())) <= 0) {
      wl_display_cancel_read(anzeige);
      return false;
    }
    if (wl_display_read_events(anzeige) < 0) return false;
  }
  return true;
}

}  // namespace auge::wayland
