#include "auge/plattform/wayland/kde_fenster.h"

#include <wayland-client.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "auge/plattform/wayland/kde_anzeige.h"
#include "plasma-window-management-client-protocol.h"

namespace auge::wayland {

namespace {

// The version whose events the listeners below know; 13 brought the uuids.
constexpr std::uint32_t hoechsteVersion = 16;
constexpr std::uint32_t niedrigsteVersion = 13;
constexpr std::uint32_t eigeneNummern = 0x80000000;

}  // namespace

struct KdeFenster::Zustand {
  org_kde_plasma_window_management* verwaltung = nullptr;
  std::map<org_kde_plasma_window*, PlasmaFenster> fenster;
  std::vector<std::string> stapel;
  std::uint32_t naechste = 0;

  ~Zustand() {
    for (auto& [w, f] : fenster) org_kde_plasma_window_destroy(w);
    if (verwaltung != nullptr) org_kde_plasma_window_management_destroy(verwaltung);
  }

  PlasmaFenster* zu(org_kde_plasma_window* w) {
    auto it = fenster.find(w);
    return it == fenster.end() ? nullptr : &it->second;
  }
};

namespace {

using Zustand = KdeFenster::Zustand;

PlasmaFenster* fensterVon(void* d, org_kde_plasma_window* w) {
  return static_cast<Zustand*>(d)->zu(w);
}

void titel(void* d, org_kde_plasma_window* w, const char* t) {
  if (auto* f = fensterVon(d, w); f != nullptr && t != nullptr) f->titel = begrenzt(t);
}
void anwendung(void* d, org_kde_plasma_window* w, const char* a) {
  if (auto* f = fensterVon(d, w); f != nullptr && a != nullptr) f->anwendung = begrenzt(a);
}
void zustand(void* d, org_kde_plasma_window* w, std::uint32_t z) {
  if (auto* f = fensterVon(d, w)) f->zustand = z;
}
void unmapped(void* d, org_kde_plasma_window* w) {
  if (auto* f = fensterVon(d, w)) f->weg = true;
}
void bereit(void* d, org_kde_plasma_window* w) {
  if (auto* f = fensterVon(d, w)) f->bereit = true;
}
void geometrie(void* d, org_kde_plasma_window* w, std::int32_t x, std::int32_t y,
               std::uint32_t b, std::uint32_t h) {
  if (auto* f = fensterVon(d, w)) f->rahmen = rahmenAus(x, y, b, h);
}
void pid(void* d, org_kde_plasma_window* w, std::uint32_t p) {
  if (auto* f = fensterVon(d, w)) f->pid = pidAus(p);
}
void ohneZahl(void*, org_kde_plasma_window*, std::int32_t) {}
void ohneText(void*, org_kde_plasma_window*, const char*) {}
void ohneTexte(void*, org_kde_plasma_window*, const char*, const char*) {}
void ohneAlles(void*, org_kde_plasma_window*) {}
void ohneEltern(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}

const org_kde_plasma_window_listener fensterHoerer = {
    .title_changed = titel,
    .app_id_changed = anwendung,
    .state_changed = zustand,
    .virtual_desktop_changed = ohneZahl,
    .themed_icon_name_changed = ohneText,
    .unmapped = unmapped,
    .initial_state = bereit,
    .parent_window = ohneEltern,
    .geometry = geometrie,
    .icon_changed = ohneAlles,
    .pid_changed = pid,
    .virtual_desktop_entered = ohneText,
    .virtual_desktop_left = ohneText,
    .application_menu = ohneTexte,
    .activity_entered = ohneText,
    .activity_left = ohneText,
    .resource_name_changed = ohneText,
};

void zeigeSchreibtisch(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void altesFenster(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void alterStapel(void*, org_kde_plasma_window_management*, wl_array*) {}
void stapel(void* d, org_kde_plasma_window_management*, const char* uuids) {
  if (uuids != nullptr) static_cast<Zustand*>(d)->stapel = stapelAus(uuids);
}
void neuesFenster(void* d, org_kde_plasma_window_management* v, std::uint32_t id,
                  const char* uuid) {
  auto* z = static_cast<Zustand*>(d);
  // A window without a usable uuid cannot be captured or told apart; more windows than any
  // desktop has are a compositor gone wrong.
  if (uuid == nullptr || !istUuid(uuid) || z->fenster.size() >= plasmaFensterGrenze) return;
  org_kde_plasma_window* w = org_kde_plasma_window_management_get_window_by_uuid(v, uuid);
  PlasmaFenster f;
  // KWin's own window number where it sends one (it counts up from 1), else one of ours from
  // the upper half of the range.
  f.id = id != 0 && id < eigeneNummern ? id : eigeneNummern + (z->naechste++ & 0x7FFFFFFF);
  f.uuid = uuid;
  z->fenster.emplace(w, std::move(f));
  org_kde_plasma_window_add_listener(w, &fensterHoerer, z);
}

const org_kde_plasma_window_management_listener verwaltungHoerer = {
    .show_desktop_changed = zeigeSchreibtisch,
    .window = altesFenster,
    .stacking_order_changed = alterStapel,
    .stacking_order_uuid_changed = stapel,
    .window_with_uuid = neuesFenster,
};

}  // namespace

std::unique_ptr<KdeFenster> KdeFenster::oeffne() {
  auto z = std::make_unique<Zustand>();
  // The registry may announce globals later too: the callback holds the state itself, which
  // lives as long as the connection.
  Zustand* zp = z.get();
  auto anzeige = KdeAnzeige::oeffne([zp](wl_registry* r, std::uint32_t name, const char* s,
                                         std::uint32_t version) {
    if (std::string_view(s) != org_kde_plasma_window_management_interface.name ||
        zp->verwaltung != nullptr || version < niedrigsteVersion) {
      return;
    }
    zp->verwaltung = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(r, name, &org_kde_plasma_window_management_interface,
                         std::min(version, hoechsteVersion)));
    org_kde_plasma_window_management_add_listener(zp->verwaltung, &verwaltungHoerer, zp);
  });
  if (!anzeige || z->verwaltung == nullptr) return nullptr;
  // The windows that exist are announced on binding, their state after that.
  if (!anzeige->rundlauf() || !anzeige->rundlauf()) return nullptr;
  std::unique_ptr<KdeFenster> k(new KdeFenster());
  k->z_ = std::move(z);
  k->anzeige_ = std::move(anzeige);
  return k;
}

KdeFenster::~KdeFenster() {
  // The proxies go before the connection they belong to.
  z_.reset();
}

std::vector<PlasmaFenster> KdeFenster::liste() {
  if (!anzeige_->lebt()) return {};
  anzeige_->rundlauf();
  // Windows announced since the last round trip send their state after it.
  bool offen = std::any_of(z_->fenster.begin(), z_->fenster.end(),
                           [](const auto& e) { return !e.second.bereit && !e.second.weg; });
  if (offen) anzeige_->rundlauf();
  std::vector<PlasmaFenster> alle;
  for (auto it = z_->fenster.begin(); it != z_->fenster.end();) {
    if (it->second.weg) {
      org_kde_plasma_window_destroy(it->first);
      it = z_->fenster.erase(it);
    } else {
      alle.push_back(it->second);
      ++it;
    }
  }
  if (!anzeige_->lebt()) return {};
  return sichtbareFenster(alle, z_->stapel);
}

bool KdeFenster::aktiviere(std::uint32_t id, std::chrono::milliseconds frist) {
  if (!anzeige_->lebt()) return false;
  org_kde_plasma_window* ziel = nullptr;
  for (auto& [w, f] : z_->fenster) {
    if (f.id == id && !f.weg) ziel = w;
  }
  if (ziel == nullptr) return false;
  org_kde_plasma_window_set_state(ziel, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                  ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
  // The state known here may be older than the request: the round trip brings it up to the
  // moment KWin took the request, and the wait then covers a KWin that activates later.
  if (!anzeige_->rundlauf()) return false;
  return anzeige_->warte(
      [&] {
        auto* f = z_->zu(ziel);
        return f == nullptr || f->weg || (f->zustand & plasmaAktiv) != 0;
      },
      frist) &&
         z_->zu(ziel) != nullptr && !z_->zu(ziel)->weg;
}

}  // namespace auge::wayland
