#include "auge/plattform/x11/anzeige.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace auge::x11 {

namespace {

// The error slot of the innermost Fehlerfalle of this thread; errors outside any trap are
// dropped (Xlib's default handler would print them and end the process).
thread_local int* fehlerZiel = nullptr;

int fehlerHandler(Display*, XErrorEvent* ereignis) {
  if (fehlerZiel != nullptr && *fehlerZiel == 0) *fehlerZiel = ereignis->error_code;
  return 0;
}

// A broken connection: Xlib calls this instead of exiting once the exit handler below is set.
int ioFehlerHandler(Display*) { return 0; }

void ioFehlerEnde(Display*, void* tot) {
  static_cast<std::atomic<bool>*>(tot)->store(true);
}

// One flag per open display, kept alive for as long as the display may call the handler.
std::atomic<bool>& totFlag(Display* dpy, bool neu) {
  static std::mutex mu;
  static std::unordered_map<Display*, std::unique_ptr<std::atomic<bool>>> flags;
  std::lock_guard lock(mu);
  auto& flag = flags[dpy];
  if (neu || !flag) flag = std::make_unique<std::atomic<bool>>(false);
  return *flag;
}

}  // namespace

void installiereFehlerBehandlung() {
  static std::once_flag einmal;
  std::call_once(einmal, [] {
    XSetErrorHandler(fehlerHandler);
    XSetIOErrorHandler(ioFehlerHandler);
  });
}

std::unique_ptr<Anzeige> Anzeige::oeffne(const char* name) {
  installiereFehlerBehandlung();
  Display* dpy = XOpenDisplay(name);
  if (dpy == nullptr) return nullptr;
  XSetIOErrorExitHandler(dpy, ioFehlerEnde, &totFlag(dpy, true));
  return std::unique_ptr<Anzeige>(new Anzeige(dpy));
}

Anzeige::Anzeige(Display* dpy) : dpy_(dpy), wurzel_(DefaultRootWindow(dpy)) {}

Anzeige::~Anzeige() { XCloseDisplay(dpy_); }

bool Anzeige::lebt() const { return !totFlag(dpy_, false).load(); }

Atom Anzeige::atom(const char* name) {
  auto it = atome_.find(name);
  if (it != atome_.end()) return it->second;
  Atom a = XInternAtom(dpy_, name, False);
  atome_.emplace(name, a);
  return a;
}

namespace {

struct Rohwert {
  Atom typ = None;
  int format = 0;
  unsigned long anzahl = 0;
  XSpeicher<unsigned char> daten;
};

std::optional<Rohwert> lies(Anzeige& a, Window w, const char* eigenschaft, Atom typ) {
  if (!a.lebt() || w == None) return std::nullopt;
  Fehlerfalle falle(a.dpy());
  Rohwert r;
  unsigned long rest = 0;
  unsigned char* daten = nullptr;
  int status = XGetWindowProperty(a.dpy(), w, a.atom(eigenschaft), 0, 1 << 20, False, typ,
                                  &r.typ, &r.format, &r.anzahl, &rest, &daten);
  r.daten.reset(daten);
  if (status != Success || falle.fehler() != 0 || r.typ == None || r.daten == nullptr) {
    return std::nullopt;
  }
  return r;
}

}  // namespace

std::optional<std::vector<unsigned long>> Anzeige::zahlen(Window w, const char* eigenschaft) {
  auto r = lies(*this, w, eigenschaft, AnyPropertyType);
  if (!r || r->format != 32) return std::nullopt;
  // Format 32 arrives as an array of long, whatever the width of long.
  auto* werte = reinterpret_cast<unsigned long*>(r->daten.get());
  return std::vector<unsigned long>(werte, werte + r->anzahl);
}

std::optional<unsigned long> Anzeige::zahl(Window w, const char* eigenschaft) {
  // Read in place: a vector for one number made GCC 12 warn about a free it cannot follow.
  auto r = lies(*this, w, eigenschaft, AnyPropertyType);
  if (!r || r->format != 32 || r->anzahl == 0) return std::nullopt;
  return *reinterpret_cast<unsigned long*>(r->daten.get());
}

std::optional<std::string> Anzeige::text(Window w, const char* eigenschaft) {
  auto r = lies(*this, w, eigenschaft, AnyPropertyType);
  if (!r || r->format != 8) return std::nullopt;
  if (r->typ != atom("UTF8_STRING") && r->typ != XA_STRING) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(r->daten.get()), r->anzahl);
  if (r->typ == XA_STRING) {
    // STRING is Latin-1; widen it to UTF-8.
    std::string utf8;
    for (unsigned char c : s) {
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    s = std::move(utf8);
  }
  auto ende = s.find('\0');
  if (ende != std::string::npos) s.resize(ende);
  return s;
}

std::vector<std::string> Anzeige::texte(Window w, const char* eigenschaft) {
  std::vector<std::string> teile;
  auto r = lies(*this, w, eigenschaft, AnyPropertyType);
  if (!r || r->format != 8) return teile;
  const char* p = reinterpret_cast<const char*>(r->daten.get());
  std::string_view alles(p, r->anzahl);
  while (!alles.empty()) {
    auto ende = alles.find('\0');
    teile.emplace_back(alles.substr(0, ende));
    if (ende == std::string_view::npos) break;
    alles.remove_prefix(ende + 1);
  }
  return teile;
}

Fehlerfalle::Fehlerfalle(Display* dpy) : dpy_(dpy), vorher_(fehlerZiel) {
  XSync(dpy_, False);  // errors of earlier requests belong to the outer trap
  fehlerZiel = &code_;
}

Fehlerfalle::~Fehlerfalle() {
  XSync(dpy_, False);
  fehlerZiel = vorher_;
}

int Fehlerfalle::fehler() {
  XSync(dpy_, False);
  return code_;
}

}  // namespace auge::x11
