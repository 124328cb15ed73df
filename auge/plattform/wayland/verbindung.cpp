#include "auge/plattform/wayland/verbindung.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "auge/plattform/wayland/ereignisse.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace auge::wayland {

// One output of the compositor: its place in the layout and its current mode.
struct Ausgabe {
  wl_output* output = nullptr;
  std::uint32_t name = 0;
  int x = 0;
  int y = 0;
  int breite = 0;
  int hoehe = 0;
  int skala = 1;
};

// A global the compositor announced.
struct Angebot {
  std::uint32_t name = 0;
  std::string schnittstelle;
  std::uint32_t version = 0;
};

namespace {

using Uhr = std::chrono::steady_clock;
constexpr auto antwortFrist = std::chrono::milliseconds(2000);
// A captured region larger than this (pixels) is refused: 8K by 8K.
constexpr std::int64_t hoechstPixel = 8192LL * 8192LL;


// A file in memory, its mapping and the shared-memory buffer on it.
struct Speicher {
  int fd = -1;
  void* daten = MAP_FAILED;
  std::size_t laenge = 0;
  wl_shm_pool* pool = nullptr;
  wl_buffer* puffer = nullptr;
  ~Speicher() {
    if (puffer != nullptr) wl_buffer_destroy(puffer);
    if (pool != nullptr) wl_shm_pool_destroy(pool);
    if (daten != MAP_FAILED) munmap(daten, laenge);
    if (fd >= 0) close(fd);
  }
};

struct Aufnahme {
  bool puffer = false;
  std::uint32_t format = 0;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t zeile = 0;
  bool kopiert = false;
  bool fertig = false;
  bool fehlgeschlagen = false;
  bool umgedreht = false;
};

}  // namespace

struct Verbindung::Zustand {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  zwp_virtual_keyboard_manager_v1* tastaturen = nullptr;
  std::vector<Ausgabe> ausgaben;
  std::vector<Angebot> globale;

  zwp_virtual_keyboard_v1* tastatur = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;

  ~Zustand() {
    if (tastatur != nullptr) zwp_virtual_keyboard_v1_destroy(tastatur);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (xkb != nullptr) xkb_context_unref(xkb);
    if (tastaturen != nullptr) zwp_virtual_keyboard_manager_v1_destroy(tastaturen);
    if (screencopy != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy);
    for (auto& a : ausgaben) wl_output_destroy(a.output);
    if (seat != nullptr) wl_seat_destroy(seat);
    if (shm != nullptr) wl_shm_destroy(shm);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }

  // Dispatches events until `fertig` holds or the time is up; false on timeout or a broken
  // connection.
  template <class F>
  bool warte(F fertig) {
    return verarbeiteBis(display, fertig, antwortFrist);
  }

  bool rundlauf() {
    wl_callback* cb = wl_display_sync(display);
    bool fertig = false;
    static const wl_callback_listener hoerer = {
        [](void* d, wl_callback*, std::uint32_t) { *static_cast<bool*>(d) = true; }};
    wl_callback_add_listener(cb, &hoerer, &fertig);
    bool ok = warte([&] { return fertig; });
    wl_callback_destroy(cb);
    return ok;
  }
};

namespace {

void ausgabeGeometrie(void* d, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                      std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
  auto* a = static_cast<Ausgabe*>(d);
  a->x = x;
  a->y = y;
}
void ausgabeModus(void* d, wl_output*, std::uint32_t flags, std::int32_t b, std::int32_t h,
                  std::int32_t) {
  auto* a = static_cast<Ausgabe*>(d);
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
    a->breite = b;
    a->hoehe = h;
  }
}
void ausgabeFertig(void*, wl_output*) {}
void ausgabeSkala(void* d, wl_output*, std::int32_t s) {
  static_cast<Ausgabe*>(d)->skala = std::max(1, s);
}
const wl_output_listener ausgabeHoerer = {ausgabeGeometrie, ausgabeModus, ausgabeFertig,
                                          ausgabeSkala, nullptr, nullptr};

void global(void* d, wl_registry* r, std::uint32_t name, const char* schnittstelle,
            std::uint32_t version) {
  auto* z = static_cast<Verbindung::Zustand*>(d);
  std::string_view s(schnittstelle);
  // Remembered for `binde`; a compositor has a few dozen, more are not taken.
  if (z->globale.size() < 256 && s.size() < 128) {
    z->globale.push_back(Angebot{name, std::string(s), version});
  }
  if (s == wl_shm_interface.name && z->shm == nullptr) {
    z->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  } else if (s == wl_seat_interface.name && z->seat == nullptr) {
    z->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
  } else if (s == wl_output_interface.name && z->ausgaben.size() < 64) {
    Ausgabe a;
    a.name = name;
    a.output = static_cast<wl_output*>(
        wl_registry_bind(r, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
    z->ausgaben.push_back(a);
  } else if (s == zwlr_screencopy_manager_v1_interface.name && z->screencopy == nullptr) {
    z->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, 1));
  } else if (s == zwp_virtual_keyboard_manager_v1_interface.name && z->tastaturen == nullptr) {
    z->tastaturen = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void globalWeg(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryHoerer = {global, globalWeg};

void rahmenPuffer(void* d, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t b,
                  std::uint32_t h, std::uint32_t zeile) {
  auto* a = static_cast<Aufnahme*>(d);
  a->puffer = true;
  a->format = format;
  a->breite = b;
  a->hoehe = h;
  a->zeile = zeile;
}
void rahmenFlags(void* d, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  static_cast<Aufnahme*>(d)->umgedreht = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void rahmenFertig(void* d, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                  std::uint32_t) {
  static_cast<Aufnahme*>(d)->fertig = true;
}
void rahmenFehler(void* d, zwlr_screencopy_frame_v1*) {
  static_cast<Aufnahme*>(d)->fehlgeschlagen = true;
}
const zwlr_screencopy_frame_v1_listener rahmenHoerer = {
    rahmenPuffer, rahmenFlags, rahmenFertig, rahmenFehler, nullptr, nullptr, nullptr};

int speicherDatei(std::size_t laenge) {
  int fd = memfd_create("auge", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(laenge)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint32_t jetztMs() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now().time_since_epoch())
          .count());
}

}  // namespace

std::unique_ptr<Verbindung> Verbindung::oeffne() {
  auto z = std::make_unique<Zustand>();
  z->display = wl_display_connect(nullptr);
  if (z->display == nullptr) return nullptr;
  z->registry = wl_display_get_registry(z->display);
  wl_registry_add_listener(z->registry, &registryHoerer, z.get());
  if (!z->rundlauf()) return nullptr;
  for (auto& a : z->ausgaben) wl_output_add_listener(a.output, &ausgabeHoerer, &a);
  if (!z->rundlauf()) return nullptr;
  std::unique_ptr<Verbindung> v(new Verbindung());
  v->z_ = std::move(z);
  return v;
}

Verbindung::~Verbindung() = default;

bool Verbindung::kannFangen() const { return z_->screencopy != nullptr && z_->shm != nullptr; }

bool Verbindung::kannTippen() const { return z_->tastaturen != nullptr && z_->seat != nullptr; }

bool Verbindung::lebt() const { return wl_display_get_error(z_->display) == 0; }

std::optional<Bild> Verbindung::fange(const Rechteck& bereich) {
  if (!kannFangen() || !lebt() || bereich.breite < 1 || bereich.hoehe < 1) return std::nullopt;
  // The output that holds the region's middle; the region is cut to it.
  double mx = bereich.x + bereich.breite / 2;
  double my = bereich.y + bereich.hoehe / 2;
  const Ausgabe* ausgabe = nullptr;
  for (const auto& a : z_->ausgaben) {
    int b = a.breite / a.skala;
    int h = a.hoehe / a.skala;
    if (mx >= a.x && mx < a.x + b && my >= a.y && my < a.y + h) ausgabe = &a;
  }
  if (ausgabe == nullptr) return std::nullopt;
  int x0 = std::max(0, static_cast<int>(bereich.x) - ausgabe->x);
  int y0 = std::max(0, static_cast<int>(bereich.y) - ausgabe->y);
  int x1 = std::min(ausgabe->breite / ausgabe->skala,
                    static_cast<int>(bereich.x + bereich.breite) - ausgabe->x);
  int y1 = std::min(ausgabe->hoehe / ausgabe->skala,
                    static_cast<int>(bereich.y + bereich.hoehe) - ausgabe->y);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;

  Aufnahme auf;
  zwlr_screencopy_frame_v1* rahmen = zwlr_screencopy_manager_v1_capture_output_region(
      z_->screencopy, 0, ausgabe->output, x0, y0, x1 - x0, y1 - y0);
  zwlr_screencopy_frame_v1_add_listener(rahmen, &rahmenHoerer, &auf);
  std::unique_ptr<zwlr_screencopy_frame_v1, void (*)(zwlr_screencopy_frame_v1*)> halter(
      rahmen, zwlr_screencopy_frame_v1_destroy);
  if (!z_->warte([&] { return auf.puffer || auf.fehlgeschlagen; }) || auf.fehlgeschlagen) {
    return std::nullopt;
  }
  bool bgr = auf.format == WL_SHM_FORMAT_XRGB8888 || auf.format == WL_SHM_FORMAT_ARGB8888;
  bool rgb = auf.format == WL_SHM_FORMAT_XBGR8888 || auf.format == WL_SHM_FORMAT_ABGR8888;
  if ((!bgr && !rgb) || auf.breite == 0 || auf.hoehe == 0 || auf.zeile < auf.breite * 4 ||
      static_cast<std::int64_t>(auf.breite) * auf.hoehe > hoechstPixel) {
    return std::nullopt;
  }
  Speicher sp;
  sp.laenge = static_cast<std::size_t>(auf.zeile) * auf.hoehe;
  sp.fd = speicherDatei(sp.laenge);
  if (sp.fd < 0) return std::nullopt;
  sp.daten = mmap(nullptr, sp.laenge, PROT_READ | PROT_WRITE, MAP_SHARED, sp.fd, 0);
  if (sp.daten == MAP_FAILED) return std::nullopt;
  sp.pool = wl_shm_create_pool(z_->shm, sp.fd, static_cast<std::int32_t>(sp.laenge));
  sp.puffer = wl_shm_pool_create_buffer(sp.pool, 0, static_cast<std::int32_t>(auf.breite),
                                        static_cast<std::int32_t>(auf.hoehe),
                                        static_cast<std::int32_t>(auf.zeile), auf.format);
  zwlr_screencopy_frame_v1_copy(rahmen, sp.puffer);
  if (!z_->warte([&] { return auf.fertig || auf.fehlgeschlagen; }) || auf.fehlgeschlagen) {
    return std::nullopt;
  }
  Bild bild;
  bild.breite = static_cast<int>(auf.breite);
  bild.hoehe = static_cast<int>(auf.hoehe);
  bild.kanaele = 4;
  bild.pixel.resize(static_cast<std::size_t>(auf.breite) * auf.hoehe * 4);
  const auto* quelle = static_cast<const std::uint8_t*>(sp.daten);
  for (std::uint32_t y = 0; y < auf.hoehe; ++y) {
    std::uint32_t qy = auf.umgedreht ? auf.hoehe - 1 - y : y;
    const std::uint8_t* q = quelle + static_cast<std::size_t>(qy) * auf.zeile;
    std::uint8_t* ziel = bild.pixel.data() + static_cast<std::size_t>(y) * auf.breite * 4;
    for (std::uint32_t x = 0; x < auf.breite; ++x) {
      // Little-endian XRGB holds B, G, R, X in memory; XBGR holds R, G, B, X.
      ziel[4 * x + 0] = q[4 * x + (bgr ? 2 : 0)];
      ziel[4 * x + 1] = q[4 * x + 1];
      ziel[4 * x + 2] = q[4 * x + (bgr ? 0 : 2)];
      ziel[4 * x + 3] = 255;
    }
  }
  return bild;
}

bool Verbindung::tastaturBereit() {
  if (z_->tastatur != nullptr) return true;
  if (!kannTippen()) return false;
  if (z_->xkb == nullptr) z_->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (z_->xkb == nullptr) return false;
  // The default layout of the system (XKB_DEFAULT_* or "us"); the keys of the key table are
  // on every layout.
  z_->keymap = xkb_keymap_new_from_names(z_->xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (z_->keymap == nullptr) return false;
  std::unique_ptr<char, void (*)(void*)> text(
      xkb_keymap_get_as_string(z_->keymap, XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
  if (!text) return false;
  std::size_t laenge = std::strlen(text.get()) + 1;
  int fd = speicherDatei(laenge);
  if (fd < 0) return false;
  bool geschrieben = pwrite(fd, text.get(), laenge, 0) == static_cast<ssize_t>(laenge);
  if (geschrieben) {
    z_->tastatur = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(z_->tastaturen, z_->seat);
    zwp_virtual_keyboard_v1_keymap(z_->tastatur, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(laenge));
  }
  close(fd);
  return geschrieben && z_->rundlauf() && lebt();
}

void* Verbindung::binde(const wl_interface& schnittstelle, std::uint32_t hoechstens) {
  for (const auto& g : z_->globale) {
    if (g.schnittstelle != schnittstelle.name) continue;
    auto version = std::min(
        {g.version, hoechstens, static_cast<std::uint32_t>(schnittstelle.version)});
    if (version < 1) return nullptr;
    return wl_registry_bind(z_->registry, g.name, &schnittstelle, version);
  }
  return nullptr;
}

wl_seat* Verbindung::sitz() const { return z_->seat; }

bool Verbindung::rundlauf() { return lebt() && z_->rundlauf(); }

bool Verbindung::warte(const std::function<bool()>& fertig) {
  return lebt() && z_->warte(fertig);
}

bool Verbindung::tippe(std::uint32_t keysym, std::uint64_t flags) {
  if (!lebt() || !tastaturBereit()) return false;
  // The key of the keymap that gives the keysym on its first level.
  xkb_keycode_t gefunden = XKB_KEYCODE_INVALID;
  xkb_keycode_t erster = xkb_keymap_min_keycode(z_->keymap);
  xkb_keycode_t letzter = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(z_->keymap), 1024);
  for (xkb_keycode_t k = erster; k <= letzter && gefunden == XKB_KEYCODE_INVALID; ++k) {
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(z_->keymap, k, 0, 0, &syms);
    for (int i = 0; i < n; ++i) {
      if (syms[i] == keysym) gefunden = k;
    }
  }
  if (gefunden == XKB_KEYCODE_INVALID || gefunden < 8) return false;
  std::uint32_t maske = 0;
  auto bit = [&](const char* name) {
    xkb_mod_index_t i = xkb_keymap_mod_get_index(z_->keymap, name);
    return i == XKB_MOD_INVALID || i >= 32 ? 0u : 1u << i;
  };
  if ((flags & flagUmschalt) != 0) maske |= bit(XKB_MOD_NAME_SHIFT);
  if ((flags & flagBefehl) != 0) maske |= bit(XKB_MOD_NAME_CTRL);  // Command is Control here
  std::uint32_t code = gefunden - 8;  // evdev numbering
  if (maske != 0) zwp_virtual_keyboard_v1_modifiers(z_->tastatur, maske, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(z_->tastatur, jetztMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(z_->tastatur, jetztMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (maske != 0) zwp_virtual_keyboard_v1_modifiers(z_->tastatur, 0, 0, 0, 0);
  return z_->rundlauf() && lebt();
}

}  // namespace auge::wayland
