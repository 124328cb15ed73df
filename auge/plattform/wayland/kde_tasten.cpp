#include "auge/plattform/wayland/kde_tasten.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "auge/plattform/plattform.h"
#include "auge/plattform/wayland/kde_anzeige.h"
#include "fake-input-client-protocol.h"

namespace auge::wayland {

namespace {

// keyboard_key came with version 4.
constexpr std::uint32_t noetigeVersion = 4;
constexpr std::uint32_t gedrueckt = 1;  // WL_KEYBOARD_KEY_STATE_PRESSED
constexpr std::uint32_t losgelassen = 0;

}  // namespace

struct KdeTasten::Zustand {
  org_kde_kwin_fake_input* eingabe = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;

  ~Zustand() {
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (xkb != nullptr) xkb_context_unref(xkb);
    if (eingabe != nullptr) org_kde_kwin_fake_input_destroy(eingabe);
  }

  // The evdev code of the key that gives the keysym on its first level; none when the
  // layout has none.
  std::optional<std::uint32_t> code(std::uint32_t keysym) {
    if (xkb == nullptr) xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb != nullptr && keymap == nullptr) {
      keymap = xkb_keymap_new_from_names(xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (keymap == nullptr) return std::nullopt;
    xkb_keycode_t erster = xkb_keymap_min_keycode(keymap);
    xkb_keycode_t letzter = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 1024);
    for (xkb_keycode_t k = std::max<xkb_keycode_t>(erster, 8); k <= letzter; ++k) {
      const xkb_keysym_t* syms = nullptr;
      int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms);
      for (int i = 0; i < n; ++i) {
        if (syms[i] == keysym) return k - 8;  // xkb numbers evdev codes from 8
      }
    }
    return std::nullopt;
  }
};

std::unique_ptr<KdeTasten> KdeTasten::oeffne() {
  auto z = std::make_unique<Zustand>();
  Zustand* zp = z.get();
  auto anzeige = KdeAnzeige::oeffne([zp](wl_registry* r, std::uint32_t name, const char* s,
                                         std::uint32_t version) {
    if (std::string_view(s) != org_kde_kwin_fake_input_interface.name ||
        zp->eingabe != nullptr || version < noetigeVersion) {
      return;
    }
    zp->eingabe = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, noetigeVersion));
  });
  if (!anzeige || z->eingabe == nullptr) return nullptr;
  // KWin takes no events from a client that has not said who it is.
  org_kde_kwin_fake_input_authenticate(z->eingabe, "auge", "Tasten für die Programme, die es bedient");
  if (!anzeige->rundlauf()) return nullptr;
  std::unique_ptr<KdeTasten> t(new KdeTasten());
  t->z_ = std::move(z);
  t->anzeige_ = std::move(anzeige);
  return t;
}

KdeTasten::~KdeTasten() { z_.reset(); }

bool KdeTasten::tippe(std::uint32_t keysym, std::uint64_t flags) {
  if (!anzeige_->lebt()) return false;
  auto code = z_->code(keysym);
  if (!code) return false;
  std::vector<std::uint32_t> halten;
  if ((flags & flagUmschalt) != 0) halten.push_back(KEY_LEFTSHIFT);
  if ((flags & flagBefehl) != 0) halten.push_back(KEY_LEFTCTRL);  // Command is Control here
  for (auto h : halten) org_kde_kwin_fake_input_keyboard_key(z_->eingabe, h, gedrueckt);
  org_kde_kwin_fake_input_keyboard_key(z_->eingabe, *code, gedrueckt);
  org_kde_kwin_fake_input_keyboard_key(z_->eingabe, *code, losgelassen);
  for (auto it = halten.rbegin(); it != halten.rend(); ++it) {
    org_kde_kwin_fake_input_keyboard_key(z_->eingabe, *it, losgelassen);
  }
  return anzeige_->rundlauf();
}

}  // namespace auge::wayland
