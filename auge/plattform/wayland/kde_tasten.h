// Keys on KDE Plasma through KWin's fake input protocol (org_kde_kwin_fake_input, offered only
// to programs the session grants it to): a key press goes to the window that has the
// keyboard focus, as a real keyboard's would. The keysym becomes the key code of the
// system's default layout (XKB_DEFAULT_* or "us"), the one KWin uses unless the user chose
// another; the keys of the key table are on every layout. One connection of its own. Owned
// by the KDE backend; command thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace auge::wayland {

class KdeAnzeige;

class KdeTasten {
 public:
  // None when no compositor answers or it does not offer fake input to this program.
  static std::unique_ptr<KdeTasten> oeffne();
  ~KdeTasten();
  KdeTasten(const KdeTasten&) = delete;
  KdeTasten& operator=(const KdeTasten&) = delete;

  // One press of the key with this X keysym, with Shift and/or Control held (flagUmschalt,
  // flagBefehl). False when the layout has no key for it or the connection broke.
  bool tippe(std::uint32_t keysym, std::uint64_t flags);

  struct Zustand;

 private:
  KdeTasten() = default;

  std::unique_ptr<Zustand> z_;
  std::unique_ptr<KdeAnzeige> anzeige_;
};

}  // namespace auge::wayland
