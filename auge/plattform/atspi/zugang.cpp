#include "auge/plattform/atspi/zugang.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "auge/plattform/atspi/rollen.h"
#include "auge/plattform/atspi/verbinden.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

namespace {

using namespace intern;

// How long a program that let a call time out is treated as hanging.
constexpr double haengeDauer = 5.0;
// The share of a walk's time that reading ahead may take.
constexpr double vorAnteil = 0.6;
// Timeout of the calls on the session bus (address, on/off switch).
constexpr int sitzungsZeit = 1000;
// Upper bound for applications read from the desktop; a broken bus may report millions.
constexpr int hoechstAnwendungen = 4000;

// Connections to the buses: authenticated, and registered with the bus daemon.
constexpr auto busFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// The session bus without autolaunching one: only the address from the environment or the
// standard socket in the runtime folder.
GRef<GDBusConnection> sitzungsBus() {
  std::string adresse;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != 0) {
    adresse = env;
  } else if (const char* lauf = std::getenv("XDG_RUNTIME_DIR"); lauf != nullptr && *lauf != 0) {
    std::error_code fehler;
    auto pfad = std::filesystem::path(lauf) / "bus";
    if (!std::filesystem::exists(pfad, fehler)) return {};
    adresse = "unix:path=" + pfad.string();
  } else {
    return {};
  }
  return verbindeMitFrist(adresse, busFlags, sitzungsZeit);
}

struct VariantLoeschen {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variante = std::unique_ptr<GVariant, VariantLoeschen>;

// One call to org.a11y.Bus; none when there is no bus or the call fails or times out.
Variante busRuf(GDBusConnection* bus, const char* schnittstelle, const char* methode,
                GVariant* parameter, const GVariantType* antwortTyp) {
  if (bus == nullptr) {
    if (parameter != nullptr) g_variant_unref(g_variant_ref_sink(parameter));
    return {};
  }
  GFehler fehler;
  return Variante(g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", schnittstelle,
                                              methode, parameter, antwortTyp,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, sitzungsZeit,
                                              nullptr, fehler.aus()));
}

}  // namespace

bool GFehler::zeitUeberschritten() const {
  if (e_ == nullptr) return false;
  std::string text = klein(this->text());
  return text.find("timeout") != std::string::npos || text.find("timed out") != std::string::npos ||
         text.find("noreply") != std::string::npos ||
         text.find("did not receive a reply") != std::string::npos;
}

Zugang::Zugang() = default;
Zugang::~Zugang() = default;

GDBusConnection* Zugang::sitzung() {
  if (sitzung_ && !g_dbus_connection_is_closed(sitzung_.get())) return sitzung_.get();
  sitzung_ = sitzungsBus();
  return sitzung_.get();
}

bool Zugang::verbinde() {
  if (verbunden_) return true;
  // A failed attempt is repeated at most every few seconds; each costs up to a timeout.
  if (versucht_ && jetzt() < naechsterVersuch_) return false;
  versucht_ = true;
  naechsterVersuch_ = jetzt() + 3.0;

  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env == nullptr || *env == 0) {
    // libatspi would ask the session bus itself, with D-Bus's default timeout of 25 seconds.
    auto antwort = busRuf(sitzung(), "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
    if (!antwort) return false;
    const char* adresse = nullptr;
    g_variant_get(antwort.get(), "(&s)", &adresse);
    if (adresse == nullptr || *adresse == 0) return false;
    setenv("AT_SPI_BUS_ADDRESS", adresse, 1);
  }
  atspi_set_timeout(static_cast<int>(standard_ * 1000), static_cast<int>(standard_ * 1000));
  if (!atspi_is_initialized() && atspi_init() > 1) return false;
  GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return false;
  GFehler fehler;
  atspi_accessible_get_child_count(desktop.get(), fehler.aus());
  verbunden_ = !fehler;
  return verbunden_;
}

bool Zugang::erreichbar() { return verbinde(); }

bool Zugang::eingeschaltet() {
  auto antwort = busRuf(sitzung(), "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                        G_VARIANT_TYPE("(v)"));
  if (!antwort) return false;
  GVariant* wert = nullptr;
  g_variant_get(antwort.get(), "(v)", &wert);
  bool an = wert != nullptr && g_variant_is_of_type(wert, G_VARIANT_TYPE_BOOLEAN) &&
            g_variant_get_boolean(wert);
  if (wert != nullptr) g_variant_unref(wert);
  return an;
}

bool Zugang::einschalten() {
  busRuf(sitzung(), "org.freedesktop.DBus.Properties", "Set",
         g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
         nullptr);
  return eingeschaltet() && erreichbar();
}

void Zugang::pumpe() {
  if (!verbunden_) return;
  gepumpt_ = jetzt();
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

bool Zugang::haengt(AtspiAccessible* objekt) { return haengt(std::string(busName(objekt))); }

bool Zugang::haengt(const std::string& name) {
  auto it = haengtBis_.find(name);
  return it != haengtBis_.end() && jetzt() < it->second;
}

GDBusConnection* Zugang::atspiBus() {
  if (atspiBus_ && !g_dbus_connection_is_closed(atspiBus_.get())) return atspiBus_.get();
  const char* adresse = std::getenv("AT_SPI_BUS_ADDRESS");
  if (!verbunden_ || adresse == nullptr || *adresse == 0) return nullptr;
  atspiBus_ = verbindeMitFrist(adresse, busFlags, sitzungsZeit);
  if (!atspiBus_) return nullptr;
  // Toolkits keep their accessibility cache only while someone listens to the tree's
  // changes. The registration is this connection's; it ends with the connection, and the
  // connection sets no match rule, so no event is routed to it.
  GFehler fehler;
  GVariant* r = g_dbus_connection_call_sync(
      atspiBus_.get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
      "org.a11y.atspi.Registry", "RegisterEvent",
      g_variant_new("(s@ass)", "object:children-changed", g_variant_new_strv(nullptr, 0), ""),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, sitzungsZeit, nullptr, fehler.aus());
  if (r != nullptr) g_variant_unref(r);
  return atspiBus_.get();
}

sd_bus* Zugang::atspiLeitung() {
  if (atspiLeitung_ && leitungOffen(atspiLeitung_.get())) return atspiLeitung_.get();
  const char* adresse = std::getenv("AT_SPI_BUS_ADDRESS");
  if (!verbunden_ || adresse == nullptr || *adresse == 0) return nullptr;
  atspiLeitung_ = leitungZumBus(adresse, sitzungsZeit);
  return atspiLeitung_.get();
}

void Zugang::vorLauf(AtspiElement& fenster, double frist) {
  nachLauf();
  gebuendelt_ = false;
  direkt_ = false;
  AtspiAccessible* o = fenster.objekt();
  if (!buendeln_ || o == nullptr || !verbunden_ || haengt(o)) return;
  auto* obj = reinterpret_cast<AtspiObject*>(o);
  if (obj->app == nullptr || obj->path == nullptr) return;
  GDBusConnection* bus = atspiBus();
  if (bus == nullptr) return;
  int ms = std::max(1, static_cast<int>(fenster.zeitlimit.value_or(standard_) * 1000));
  // Reading ahead takes at most part of the walk's time: on a slow program the rest goes to
  // live reads, so that a walk lists what it can instead of nothing.
  double vorFrist = jetzt() + std::max(0.0, frist - jetzt()) * vorAnteil;
  sd_bus* weg = nullptr;
  if (direktAn_) {
    auto direkt = direkte_.fuer(bus, busName(o), ms, vorFrist);
    if (direkt.zeitUeberschritten) {
      haengtBis_[busName(o)] = jetzt() + haengeDauer;
      return;
    }
    weg = direkt.leitung;
  }
  const bool direkt = weg != nullptr;
  if (!direkt) weg = atspiLeitung();
  auto v = fuelleVorrat(weg, busName(o), obj->path, ms, vorFrist);
  if (!v) return;
  if (v->zeitUeberschritten) {
    haengtBis_[v->bus] = jetzt() + haengeDauer;
    return;
  }
  // Elements of the walk find their objects again from the window down.
  v->wurzel = GRef<AtspiAccessible>::teile(o);
  v->versatz = versatzFuer(o);
  fenster.vorrat = v;
  fenster.pfad = obj->path;
  fenster.indexPfad.clear();
  vorrat_ = std::move(v);
  gebuendelt_ = true;
  direkt_ = direkt;
}

void Zugang::nachLauf() {
  if (!vorrat_) return;
  // Elements of the walk keep the stock for their bus name and root; its data is dropped.
  vorrat_->gueltig = false;
  vorrat_->eintraege.clear();
  vorrat_.reset();
}

bool Zugang::aufloesen(const AtspiElement& e) {
  if (e.objekt() != nullptr) return true;
  if (!e.vorrat || !e.vorrat->wurzel || !verbunden_ || haengt(e.vorrat->bus)) return false;
  int ms = std::max(1, static_cast<int>(e.zeitlimit.value_or(standard_) * 1000));
  atspi_set_timeout(ms, ms);
  GRef<AtspiAccessible> aktuell = e.vorrat->wurzel;
  for (int index : e.indexPfad) {
    GFehler f;
    GRef<AtspiAccessible> kind(atspi_accessible_get_child_at_index(aktuell.get(), index, f.aus()));
    nachRuf(aktuell.get(), f);
    if (!kind) return false;
    aktuell = std::move(kind);
  }
  // A program that changed since the walk may have another object at that place.
  auto* obj = reinterpret_cast<AtspiObject*>(aktuell.get());
  if (obj->path == nullptr || e.pfad != obj->path || e.vorrat->bus != busName(aktuell.get())) {
    return false;
  }
  e.setzeObjekt(std::move(aktuell));
  return true;
}

bool Zugang::vorRuf(const AtspiElement& e) {
  if (e.objekt() == nullptr || !verbunden_ || haengt(e.objekt())) return false;
  int ms = static_cast<int>(e.zeitlimit.value_or(standard_) * 1000);
  atspi_set_timeout(std::max(ms, 1), std::max(ms, 1));
  return true;
}

void Zugang::nachRuf(AtspiAccessible* objekt, const GFehler& fehler) {
  if (fehler.zeitUeberschritten()) haengtBis_[busName(objekt)] = jetzt() + haengeDauer;
}

ElementRef Zugang::neu(GRef<AtspiAccessible> objekt) {
  return std::make_shared<AtspiElement>(std::move(objekt), false);
}

std::optional<std::int32_t> Zugang::pidVon(AtspiAccessible* anwendung) {
  std::string name = busName(anwendung);
  if (auto it = pids_.find(name); it != pids_.end()) return it->second;
  GFehler fehler;
  guint pid = atspi_accessible_get_process_id(anwendung, fehler.aus());
  if (fehler || pid == 0) return std::nullopt;
  pids_[name] = static_cast<std::int32_t>(pid);
  return static_cast<std::int32_t>(pid);
}

void Zugang::jedeAnwendung(const std::function<bool(GRef<AtspiAccessible>&)>& tu) {
  if (!verbinde()) return;
  pumpe();
  GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return;
  atspi_set_timeout(static_cast<int>(standard_ * 1000), static_cast<int>(standard_ * 1000));
  GFehler fehler;
  int anzahl = atspi_accessible_get_child_count(desktop.get(), fehler.aus());
  for (int i = 0; i < std::min(anzahl, hoechstAnwendungen); ++i) {
    GFehler kindFehler;
    GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i,
                                                                  kindFehler.aus()));
    if (app && !tu(app)) return;
  }
}

ElementRef Zugang::anwendung(std::int32_t pid) {
  GRef<AtspiAccessible> gefunden;
  jedeAnwendung([&](GRef<AtspiAccessible>& app) {
    if (pidVon(app.get()) != pid) return true;
    gefunden = std::move(app);
    return false;
  });
  return std::make_shared<AtspiElement>(std::move(gefunden), true);
}

std::vector<FensterAngabe> Zugang::alleFenster() {
  std::vector<FensterAngabe> liste;
  jedeAnwendung([&](GRef<AtspiAccessible>& app) {
    if (haengt(app.get())) return true;
    auto pid = pidVon(app.get());
    if (!pid) return true;
    GFehler zahlFehler;
    int fenster = atspi_accessible_get_child_count(app.get(), zahlFehler.aus());
    nachRuf(app.get(), zahlFehler);
    for (int k = 0; !zahlFehler && k < std::min(fenster, 64) && !haengt(app.get()); ++k) {
      GFehler f;
      GRef<AtspiAccessible> w(atspi_accessible_get_child_at_index(app.get(), k, f.aus()));
      if (!w) continue;
      Zustaende zustaende(w.get());
      if (!zustaende.hat(ATSPI_STATE_SHOWING)) continue;
      auto lage = roheAusdehnung(w.get());
      if (!lage) continue;
      FensterAngabe angabe;
      angabe.pid = *pid;
      angabe.lage = *lage;
      angabe.aktiv = zustaende.hat(ATSPI_STATE_ACTIVE);
      GFehler nf;
      GText titel(atspi_accessible_get_name(w.get(), nf.aus()));
      if (titel) angabe.titel = titel.get();
      liste.push_back(std::move(angabe));
    }
    return true;
  });
  return liste;
}

std::expected<ElementRef, int> Zugang::fokus(std::int32_t pid) {
  auto app = std::static_pointer_cast<AtspiElement>(anwendung(pid));
  auto fenster = attribut(*app, "AXFocusedWindow");
  if (!fenster) return std::unexpected(fenster.error());
  auto* element = std::get_if<ElementRef>(&*fenster);
  if (element == nullptr) return std::unexpected(axKeinWert);
  auto wert = attribut(static_cast<AtspiElement&>(**element), "AXFocusedUIElement");
  if (!wert) return std::unexpected(wert.error());
  if (auto* fokus = std::get_if<ElementRef>(&*wert)) return *fokus;
  return std::unexpected(axKeinWert);
}

std::int32_t Zugang::pid(const AtspiElement& e) {
  if (e.vorrat) {
    if (auto it = pids_.find(e.vorrat->bus); it != pids_.end()) return it->second;
  }
  if (!aufloesen(e) || !verbunden_) return 0;
  return pidVon(e.objekt()).value_or(0);
}

}  // namespace auge::atspi
