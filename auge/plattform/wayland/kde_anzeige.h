// One connection of its own to the compositor (WAYLAND_DISPLAY) for a KDE client part: the
// display, its registry and a bounded wait for events. The owner binds the globals it wants
// in the `global` callback it passes. Owned by one KDE client part; command thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct wl_display;
struct wl_registry;

namespace auge::wayland {

class KdeAnzeige {
 public:
  // Called once per global the compositor offers: name, interface name, version.
  using Global = std::function<void(wl_registry*, std::uint32_t, const char*, std::uint32_t)>;

  // Connects and reads the globals; none when no compositor answers in time.
  static std::unique_ptr<KdeAnzeige> oeffne(Global global);
  ~KdeAnzeige();
  KdeAnzeige(const KdeAnzeige&) = delete;
  KdeAnzeige& operator=(const KdeAnzeige&) = delete;

  wl_display* display() const { return display_; }
  // False once the connection broke.
  bool lebt() const;

  // Dispatches events until `fertig` holds or `frist` has passed; false on timeout or a
  // broken connection.
  bool warte(const std::function<bool()>& fertig, std::chrono::milliseconds frist);
  // One round trip: every event the compositor sent before it has been dispatched.
  bool rundlauf(std::chrono::milliseconds frist = std::chrono::milliseconds(2000));

 private:
  KdeAnzeige() = default;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Global global_;
};

}  // namespace auge::wayland
