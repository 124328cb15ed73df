#include "auge/plattform/wayland/kde_anzeige.h"

#include <wayland-client.h>

#include "auge/plattform/wayland/ereignisse.h"

namespace auge::wayland {

namespace {

void global(void* d, wl_registry* r, std::uint32_t name, const char* schnittstelle,
            std::uint32_t version) {
  auto* g = static_cast<KdeAnzeige::Global*>(d);
  if (*g) (*g)(r, name, schnittstelle, version);
}
void globalWeg(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryHoerer = {global, globalWeg};

}  // namespace

std::unique_ptr<KdeAnzeige> KdeAnzeige::oeffne(Global g) {
  std::unique_ptr<KdeAnzeige> a(new KdeAnzeige());
  a->global_ = std::move(g);
  a->display_ = wl_display_connect(nullptr);
  if (a->display_ == nullptr) return nullptr;
  a->registry_ = wl_display_get_registry(a->display_);
  wl_registry_add_listener(a->registry_, &registryHoerer, &a->global_);
  if (!a->rundlauf()) return nullptr;
  return a;
}

KdeAnzeige::~KdeAnzeige() {
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
}

bool KdeAnzeige::lebt() const { return wl_display_get_error(display_) == 0; }

bool KdeAnzeige::warte(const std::function<bool()>& fertig, std::chrono::milliseconds frist) {
  return verarbeiteBis(display_, fertig, frist);
}

bool KdeAnzeige::rundlauf(std::chrono::milliseconds frist) {
  if (!lebt()) return false;
  wl_callback* cb = wl_display_sync(display_);
  bool fertig = false;
  static const wl_callback_listener hoerer = {
      [](void* d, wl_callback*, std::uint32_t) { *static_cast<bool*>(d) = true; }};
  wl_callback_add_listener(cb, &hoerer, &fertig);
  bool ok = warte([&] { return fertig; }, frist);
  wl_callback_destroy(cb);
  return ok && lebt();
}

}  // namespace auge::wayland
