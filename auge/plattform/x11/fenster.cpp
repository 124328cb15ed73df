#include "auge/plattform/x11/fenster.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>

namespace auge::x11 {

namespace {

// Layers in the numbering of the macOS window server, so that the core's "layer 0 = normal
// window" rule keeps its meaning.
constexpr std::int64_t ebeneDesktop = -2147483623;
constexpr std::int64_t ebeneSchwebend = 3;
constexpr std::int64_t ebeneDock = 20;
constexpr std::int64_t ebeneMeldung = 23;
constexpr std::int64_t ebeneMenue = 101;
constexpr std::int64_t ebeneHinweis = 500;

std::vector<Window> kinder(Anzeige& a, Window w) {
  Fehlerfalle falle(a.dpy());
  Window wurzel = None, eltern = None;
  Window* liste = nullptr;
  unsigned int anzahl = 0;
  if (XQueryTree(a.dpy(), w, &wurzel, &eltern, &liste, &anzahl) == 0) return {};
  XSpeicher<Window> halter(liste);
  if (falle.fehler() != 0 || liste == nullptr) return {};
  return std::vector<Window>(liste, liste + anzahl);
}

bool hatWmState(Anzeige& a, Window w) {
  return a.zahlen(w, "WM_STATE").has_value();
}

bool fensterManagerLaeuft(Anzeige& a) {
  auto pruef = a.zahl(a.wurzel(), "_NET_SUPPORTING_WM_CHECK");
  if (!pruef || *pruef == None) return false;
  // A stale property of a window manager that has gone points to a window that no longer
  // exists or no longer carries the property.
  auto selbst = a.zahl(static_cast<Window>(*pruef), "_NET_SUPPORTING_WM_CHECK");
  return selbst && *selbst == *pruef;
}

std::int64_t ebeneVon(Anzeige& a, Window klient) {
  for (unsigned long typ : a.zahlen(klient, "_NET_WM_WINDOW_TYPE").value_or(std::vector<unsigned long>{})) {
    Atom t = static_cast<Atom>(typ);
    if (t == a.atom("_NET_WM_WINDOW_TYPE_NORMAL") || t == a.atom("_NET_WM_WINDOW_TYPE_DIALOG")) {
      return 0;
    }
    if (t == a.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return ebeneDesktop;
    if (t == a.atom("_NET_WM_WINDOW_TYPE_DOCK")) return ebeneDock;
    if (t == a.atom("_NET_WM_WINDOW_TYPE_TOOLBAR") || t == a.atom("_NET_WM_WINDOW_TYPE_UTILITY") ||
        t == a.atom("_NET_WM_WINDOW_TYPE_SPLASH")) {
      return ebeneSchwebend;
    }
    if (t == a.atom("_NET_WM_WINDOW_TYPE_MENU") ||
        t == a.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") ||
        t == a.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU") || t == a.atom("_NET_WM_WINDOW_TYPE_COMBO")) {
      return ebeneMenue;
    }
    if (t == a.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")) return ebeneMeldung;
    if (t == a.atom("_NET_WM_WINDOW_TYPE_TOOLTIP") || t == a.atom("_NET_WM_WINDOW_TYPE_DND")) {
      return ebeneHinweis;
    }
    // An unknown type: the list is in order of preference, so look at the next one.
  }
  // Without a type: override-redirect windows are menus and tooltips, everything else is a
  // normal window (a transient one is a dialog).
  Fehlerfalle falle(a.dpy());
  XWindowAttributes attr{};
  if (XGetWindowAttributes(a.dpy(), klient, &attr) != 0 && falle.fehler() == 0 &&
      attr.override_redirect) {
    return ebeneMenue;
  }
  return 0;
}

double alphaVon(Anzeige& a, Window klient) {
  auto wert = a.zahl(klient, "_NET_WM_WINDOW_OPACITY");
  if (!wert) wert = a.zahl(oberstes(a, klient), "_NET_WM_WINDOW_OPACITY");
  if (!wert) return 1.0;
  return static_cast<double>(*wert & 0xFFFFFFFFul) / 4294967295.0;
}

std::optional<std::string> besitzerName(Anzeige& a, Window klient, std::optional<std::int32_t> pid) {
  auto klasse = a.texte(klient, "WM_CLASS");
  if (klasse.size() >= 2 && !klasse[1].empty()) return klasse[1];
  if (pid) {
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) return name;
  }
  if (!klasse.empty() && !klasse[0].empty()) return klasse[0];
  return std::nullopt;
}

}  // namespace

Window oberstes(Anzeige& a, Window w) {
  Window aktuell = w;
  for (int tiefe = 0; tiefe < 64 && aktuell != None; ++tiefe) {
    Fehlerfalle falle(a.dpy());
    Window wurzel = None, eltern = None;
    Window* liste = nullptr;
    unsigned int anzahl = 0;
    if (XQueryTree(a.dpy(), aktuell, &wurzel, &eltern, &liste, &anzahl) == 0) return None;
    XSpeicher<Window> halter(liste);
    if (falle.fehler() != 0) return None;
    if (eltern == wurzel || eltern == None) return aktuell;
    aktuell = eltern;
  }
  return None;
}

Window klientIn(Anzeige& a, Window oben) {
  if (hatWmState(a, oben)) return oben;
  // Breadth first: a window manager's frame holds the client one or two levels down.
  std::vector<Window> ebene = kinder(a, oben);
  for (int tiefe = 0; tiefe < 3 && !ebene.empty(); ++tiefe) {
    std::vector<Window> naechste;
    for (Window k : ebene) {
      if (hatWmState(a, k)) return k;
      auto unter = kinder(a, k);
      naechste.insert(naechste.end(), unter.begin(), unter.end());
    }
    ebene = std::move(naechste);
  }
  return oben;
}

std::vector<Window> stapel(Anzeige& a) {
  std::vector<Window> liste;
  if (!a.lebt()) return liste;
  if (fensterManagerLaeuft(a)) {
    if (auto werte = a.zahlen(a.wurzel(), "_NET_CLIENT_LIST_STACKING")) {
      for (unsigned long w : *werte) liste.push_back(static_cast<Window>(w));
      std::reverse(liste.begin(), liste.end());  // bottom to top → front to back
      return liste;
    }
  }
  for (Window oben : kinder(a, a.wurzel())) liste.push_back(klientIn(a, oben));
  std::reverse(liste.begin(), liste.end());
  return liste;
}

bool sichtbar(Anzeige& a, Window klient) {
  Fehlerfalle falle(a.dpy());
  XWindowAttributes attr{};
  if (XGetWindowAttributes(a.dpy(), klient, &attr) == 0 || falle.fehler() != 0) return false;
  if (attr.map_state != IsViewable) return false;
  Atom versteckt = a.atom("_NET_WM_STATE_HIDDEN");
  for (unsigned long z : a.zahlen(klient, "_NET_WM_STATE").value_or(std::vector<unsigned long>{})) {
    if (static_cast<Atom>(z) == versteckt) return false;
  }
  return true;
}

std::optional<Rechteck> rahmen(Anzeige& a, Window klient) {
  Fehlerfalle falle(a.dpy());
  XWindowAttributes attr{};
  if (XGetWindowAttributes(a.dpy(), klient, &attr) == 0 || falle.fehler() != 0) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  Window kind = None;
  if (!XTranslateCoordinates(a.dpy(), klient, a.wurzel(), 0, 0, &x, &y, &kind) ||
      falle.fehler() != 0) {
    return std::nullopt;
  }
  return Rechteck{static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(attr.width), static_cast<double>(attr.height)};
}

std::optional<std::int32_t> pidVon(Anzeige& a, Window klient) {
  auto pid = a.zahl(klient, "_NET_WM_PID");
  if (!pid || *pid == 0 || *pid > 0x7FFFFFFFul) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

std::optional<FensterInfo> beschreibe(Anzeige& a, Window klient) {
  auto bounds = rahmen(a, klient);
  if (!bounds) return std::nullopt;
  FensterInfo info;
  info.nummer = static_cast<std::uint32_t>(klient);
  info.rahmen = bounds;
  info.ebene = ebeneVon(a, klient);
  info.alpha = alphaVon(a, klient);
  info.besitzerPid = pidVon(a, klient);
  info.besitzerName = besitzerName(a, klient, info.besitzerPid);
  info.titel = a.text(klient, "_NET_WM_NAME");
  if (!info.titel) info.titel = a.text(klient, "WM_NAME");
  return info;
}

Window aktivesFenster(Anzeige& a) {
  if (fensterManagerLaeuft(a)) {
    auto aktiv = a.zahl(a.wurzel(), "_NET_ACTIVE_WINDOW");
    if (aktiv && *aktiv != None) return static_cast<Window>(*aktiv);
  }
  Fehlerfalle falle(a.dpy());
  Window fokus = None;
  int zurueck = 0;
  XGetInputFocus(a.dpy(), &fokus, &zurueck);
  if (falle.fehler() != 0 || fokus == None || fokus == PointerRoot || fokus == a.wurzel()) {
    return None;
  }
  Window oben = oberstes(a, fokus);
  return oben == None ? None : klientIn(a, oben);
}

std::optional<std::string> anwendungsKennung(Anzeige& a, Window klient) {
  if (auto id = a.text(klient, "_GTK_APPLICATION_ID"); id && !id->empty()) return id;
  auto klasse = a.texte(klient, "WM_CLASS");
  if (klasse.size() >= 2 && !klasse[1].empty()) return klasse[1];
  return std::nullopt;
}

}  // namespace auge::x11
