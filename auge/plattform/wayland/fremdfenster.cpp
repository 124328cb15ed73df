#include "auge/plattform/wayland/fremdfenster.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace auge::wayland {

// One toplevel: what the compositor has described completely (`gilt`, after its "done") and
// what it is describing now.
struct FremdEintrag {
  Fremdfenster::Zustand* zustand = nullptr;
  zwlr_foreign_toplevel_handle_v1* griff = nullptr;
  Oberfenster gilt;
  Oberfenster neu;
  bool fertig = false;       // described completely at least once
  std::uint64_t zuletzt = 0;  // when it was last seen activated (a count); 0 never
  ~FremdEintrag() {
    if (griff != nullptr) zwlr_foreign_toplevel_handle_v1_destroy(griff);
  }
};

struct Fremdfenster::Zustand {
  zwlr_foreign_toplevel_manager_v1* verwalter = nullptr;
  std::vector<std::unique_ptr<FremdEintrag>> eintraege;
  std::uint32_t naechsteNummer = 1;
  std::uint64_t zaehler = 0;

  ~Zustand() {
    eintraege.clear();
    if (verwalter != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(verwalter);
  }

  FremdEintrag* finde(std::uint32_t nummer) {
    for (auto& e : eintraege) {
      if (e->gilt.nummer == nummer) return e.get();
    }
    return nullptr;
  }

  void entferne(FremdEintrag* e) {
    std::erase_if(eintraege, [&](const auto& p) { return p.get() == e; });
  }
};

namespace {

void griffTitel(void* d, zwlr_foreign_toplevel_handle_v1*, const char* text) {
  auto* e = static_cast<FremdEintrag*>(d);
  if (text != nullptr) {
    e->neu.titel = kuerze(std::string_view(text, strnlen(text, hoechstTitel + 4)), hoechstTitel);
  }
}
void griffAnwendung(void* d, zwlr_foreign_toplevel_handle_v1*, const char* text) {
  auto* e = static_cast<FremdEintrag*>(d);
  if (text != nullptr) {
    e->neu.anwendung =
        kuerze(std::string_view(text, strnlen(text, hoechstAnwendung + 4)), hoechstAnwendung);
  }
}
void griffAusgabeDazu(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void griffAusgabeWeg(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void griffZustaende(void* d, zwlr_foreign_toplevel_handle_v1*, wl_array* liste) {
  auto* e = static_cast<FremdEintrag*>(d);
  e->neu.aktiv = false;
  e->neu.minimiert = false;
  if (liste == nullptr) return;
  std::size_t zahl = liste->size / sizeof(std::uint32_t);
  for (std::size_t k = 0; k < zahl; ++k) {
    std::uint32_t z = 0;
    std::memcpy(&z, static_cast<const char*>(liste->data) + k * sizeof z, sizeof z);
    if (z == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) e->neu.aktiv = true;
    if (z == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) e->neu.minimiert = true;
  }
}
void griffFertig(void* d, zwlr_foreign_toplevel_handle_v1*) {
  auto* e = static_cast<FremdEintrag*>(d);
  if (e->neu.aktiv && (!e->gilt.aktiv || !e->fertig)) e->zuletzt = ++e->zustand->zaehler;
  e->gilt = e->neu;
  e->fertig = true;
}
void griffGeschlossen(void* d, zwlr_foreign_toplevel_handle_v1*) {
  auto* e = static_cast<FremdEintrag*>(d);
  e->zustand->entferne(e);  // destroys the handle: no event for it follows
}
void griffEltern(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener griffHoerer = {
    griffTitel,     griffAnwendung, griffAusgabeDazu, griffAusgabeWeg,
    griffZustaende, griffFertig, griffGeschlossen, griffEltern};

void neuesFenster(void* d, zwlr_foreign_toplevel_manager_v1*,
                  zwlr_foreign_toplevel_handle_v1* griff) {
  auto* z = static_cast<Fremdfenster::Zustand*>(d);
  if (z->eintraege.size() >= hoechstFenster) {
    zwlr_foreign_toplevel_handle_v1_destroy(griff);
    return;
  }
  auto e = std::make_unique<FremdEintrag>();
  e->zustand = z;
  e->griff = griff;
  e->neu.nummer = z->naechsteNummer++;
  e->gilt.nummer = e->neu.nummer;
  zwlr_foreign_toplevel_handle_v1_add_listener(griff, &griffHoerer, e.get());
  z->eintraege.push_back(std::move(e));
}
void beendet(void* d, zwlr_foreign_toplevel_manager_v1*) {
  // The compositor sends no more toplevels; the manager is gone on its side.
  auto* z = static_cast<Fremdfenster::Zustand*>(d);
  zwlr_foreign_toplevel_manager_v1_destroy(z->verwalter);
  z->verwalter = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener verwalterHoerer = {neuesFenster, beendet};

}  // namespace

std::unique_ptr<Fremdfenster> Fremdfenster::binde(Verbindung& verbindung) {
  auto z = std::make_unique<Zustand>();
  z->verwalter = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      verbindung.binde(zwlr_foreign_toplevel_manager_v1_interface, 3));
  if (z->verwalter == nullptr) return nullptr;
  zwlr_foreign_toplevel_manager_v1_add_listener(z->verwalter, &verwalterHoerer, z.get());
  // The first round brings the toplevels, the second their descriptions.
  if (!verbindung.rundlauf() || !verbindung.rundlauf()) return nullptr;
  return std::unique_ptr<Fremdfenster>(new Fremdfenster(verbindung, std::move(z)));
}

Fremdfenster::Fremdfenster(Verbindung& verbindung, std::unique_ptr<Zustand> z)
    : verbindung_(verbindung), z_(std::move(z)) {}

Fremdfenster::~Fremdfenster() = default;

std::vector<Oberfenster> Fremdfenster::fenster() {
  verbindung_.rundlauf();
  std::vector<const FremdEintrag*> da;
  for (const auto& e : z_->eintraege) {
    if (e->fertig) da.push_back(e.get());
  }
  std::stable_sort(da.begin(), da.end(), [](const FremdEintrag* a, const FremdEintrag* b) {
    if (a->gilt.aktiv != b->gilt.aktiv) return a->gilt.aktiv;
    return a->zuletzt > b->zuletzt;
  });
  std::vector<Oberfenster> liste;
  liste.reserve(da.size());
  for (const auto* e : da) liste.push_back(e->gilt);
  return liste;
}

bool Fremdfenster::aktiviere(std::uint32_t nummer) {
  FremdEintrag* e = z_->finde(nummer);
  wl_seat* sitz = verbindung_.sitz();
  if (e == nullptr || sitz == nullptr) return false;
  if (e->fertig && e->gilt.aktiv) return true;
  zwlr_foreign_toplevel_handle_v1_activate(e->griff, sitz);
  // The entry may go while waiting (the window closed): it is looked up each time.
  return verbindung_.warte([&] {
    const FremdEintrag* jetzt = z_->finde(nummer);
    return jetzt == nullptr || (jetzt->fertig && jetzt->gilt.aktiv);
  }) && z_->finde(nummer) != nullptr;
}

}  // namespace auge::wayland
