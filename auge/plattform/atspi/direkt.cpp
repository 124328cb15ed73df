#include "auge/plattform/atspi/direkt.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "auge/plattform/atspi/verbinden.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

using namespace intern;

namespace {

struct DirektAntwortLoeschen {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using DirektAntwort = std::unique_ptr<GVariant, DirektAntwortLoeschen>;

// More programs than a desktop runs at once; past this, entries of programs that are read
// over the bus are forgotten first (a hostile bus client could otherwise grow the table).
constexpr std::size_t hoechstDirektEintraege = 256;

// Milliseconds left for one step: at most `zeitMs`, at most until `frist`; 0 when none.
int restMs(int zeitMs, double frist) {
  const double bleibt = (frist - jetzt()) * 1000;
  if (bleibt < 1) return 0;
  return std::min(zeitMs, static_cast<int>(bleibt));
}

DirektAntwort rufeSofort(GDBusConnection* bus, const char* ziel, const char* pfad,
                         const char* schnittstelle, const char* methode, GVariant* parameter,
                         const char* typ, int ms, GFehler& fehler) {
  return DirektAntwort(g_dbus_connection_call_sync(
      bus, ziel, pfad, schnittstelle, methode, parameter, G_VARIANT_TYPE(typ),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, ms, nullptr, fehler.aus()));
}

// Pid and user of the bus name's owner, as the bus daemon reports them.
std::optional<Gegenueber> besitzerVon(GDBusConnection* bus, const std::string& busName, int ms) {
  GFehler fehler;
  auto antwort = rufeSofort(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "GetConnectionCredentials",
                            g_variant_new("(s)", busName.c_str()), "(a{sv})", ms, fehler);
  if (!antwort) return std::nullopt;
  DirektAntwort liste(g_variant_get_child_value(antwort.get(), 0));
  guint32 pid = 0;
  guint32 benutzer = 0;
  if (!g_variant_lookup(liste.get(), "ProcessID", "u", &pid) ||
      !g_variant_lookup(liste.get(), "UnixUserID", "u", &benutzer) || pid == 0) {
    return std::nullopt;
  }
  return Gegenueber{pid, benutzer};
}

}  // namespace

bool direkteAdresseErlaubt(std::string_view adresse) {
  constexpr std::string_view art = "unix:";
  if (!adresse.starts_with(art)) return false;
  // One address only: D-Bus reads ";" as a list of alternatives to try in turn.
  if (adresse.find(';') != std::string_view::npos) return false;
  int ziele = 0;
  std::string_view rest = adresse.substr(art.size());
  while (!rest.empty()) {
    const std::size_t komma = rest.find(',');
    const std::string_view paar = rest.substr(0, komma);
    rest = komma == std::string_view::npos ? std::string_view() : rest.substr(komma + 1);
    const std::size_t gleich = paar.find('=');
    if (gleich == std::string_view::npos || gleich + 1 == paar.size()) return false;
    const std::string_view schluessel = paar.substr(0, gleich);
    const std::string_view wert = paar.substr(gleich + 1);
    if (schluessel == "path") {
      // A relative path would be found from auge's working folder.
      if (wert.front() != '/') return false;
      ++ziele;
    } else if (schluessel == "abstract") {
      ++ziele;
    } else if (schluessel != "guid") {
      // "dir", "tmpdir" and "runtime" are for listening, "env" names a variable of ours.
      return false;
    }
  }
  return ziele == 1 && g_dbus_is_supported_address(std::string(adresse).c_str(), nullptr);
}

std::optional<Gegenueber> gegenueberVon(GIOStream* strom) {
  if (strom == nullptr || !G_IS_SOCKET_CONNECTION(strom)) return std::nullopt;
  GSocket* sockel = g_socket_connection_get_socket(G_SOCKET_CONNECTION(strom));
  GRef<GCredentials> ausweis(g_socket_get_credentials(sockel, nullptr));
  if (!ausweis) return std::nullopt;
  const pid_t pid = g_credentials_get_unix_pid(ausweis.get(), nullptr);
  const uid_t benutzer = g_credentials_get_unix_user(ausweis.get(), nullptr);
  if (pid <= 0 || benutzer == static_cast<uid_t>(-1)) return std::nullopt;
  return Gegenueber{pid, benutzer};
}

Direktverbindungen::Direktverbindungen() : kontext_(g_main_context_new()) {}

Direktverbindungen::~Direktverbindungen() {
  eintraege_.clear();
  pumpe();
  g_main_context_unref(kontext_);
}

void Direktverbindungen::pumpe() {
  for (int i = 0; i < 10000 && g_main_context_iteration(kontext_, FALSE); ++i) {
  }
}

void Direktverbindungen::raeumeAuf() {
  pumpe();
  // A program that went away closed its end; its connection goes, its name stays known.
  for (auto& [name, leitung] : eintraege_) {
    if (leitung && !leitungOffen(leitung.get())) leitung.reset();
  }
  if (eintraege_.size() >= hoechstDirektEintraege) {
    std::erase_if(eintraege_, [](const auto& paar) { return !paar.second; });
    // Still full of open connections: start again rather than hold more sockets.
    if (eintraege_.size() >= hoechstDirektEintraege) eintraege_.clear();
  }
  pumpe();
}

std::size_t Direktverbindungen::offen() const {
  return static_cast<std::size_t>(
      std::count_if(eintraege_.begin(), eintraege_.end(), [](const auto& paar) {
        return paar.second && sd_bus_is_open(paar.second.get()) > 0;
      }));
}

Direktverbindungen::Ergebnis Direktverbindungen::fuer(GDBusConnection* bus,
                                                      const std::string& busName, int zeitMs,
                                                      double frist) {
  raeumeAuf();
  if (bus == nullptr || busName.empty()) return {};
  if (auto it = eintraege_.find(busName); it != eintraege_.end()) {
    return {it->second.get(), false};
  }

  // A step cut short by the walk's time is tried again by a later walk; any other failure
  // leaves the program to the bus for good.
  const auto nurBus = [&]() -> Ergebnis {
    eintraege_.emplace(busName, Leitung());
    return {};
  };
  int ms = restMs(zeitMs, frist);
  if (ms == 0) return {};
  GFehler fehler;
  auto antwort = rufeSofort(bus, busName.c_str(), "/org/a11y/atspi/accessible/root",
                            "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr,
                            "(s)", ms, fehler);
  if (!antwort) {
    if (fehler.zeitUeberschritten()) return {nullptr, ms == zeitMs};
    return nurBus();
  }
  const char* adresse = nullptr;
  g_variant_get(antwort.get(), "(&s)", &adresse);
  // Attack: a program names tcp, a launcher or a list of addresses, to make auge connect
  // where the bus would not take it.
  if (adresse == nullptr || !direkteAdresseErlaubt(adresse)) return nurBus();

  if ((ms = restMs(zeitMs, frist)) == 0) return {};
  const auto besitzer = besitzerVon(bus, busName, ms);
  if (!besitzer) return nurBus();
  if ((ms = restMs(zeitMs, frist)) == 0) return {};
  // Attack: a program names another program's socket (or a service's), to have auge read
  // that program's tree as its own, or talk to what the program itself cannot reach. The
  // socket's peer must be the bus name's owner before a byte is sent.
  bool fremd = false;
  Leitung leitung = verbindeGeprueft(
      adresse,
      [&](GIOStream* strom) {
        const auto gegenueber = gegenueberVon(strom);
        fremd = !gegenueber || gegenueber->pid != besitzer->pid ||
                gegenueber->benutzer != besitzer->benutzer;
        return !fremd;
      },
      ms, kontext_);
  if (!leitung) return fremd || ms == zeitMs ? nurBus() : Ergebnis{};
  auto& eintrag = eintraege_.emplace(busName, Leitung()).first->second;
  eintrag = std::move(leitung);
  return {eintrag.get(), false};
}

}  // namespace auge::atspi
