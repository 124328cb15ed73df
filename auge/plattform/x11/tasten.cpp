#include "auge/plattform/x11/tasten.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

#include "auge/plattform/tastentabelle.h"
#include "auge/plattform/x11/fenster.h"

namespace auge::x11 {

namespace {

// How long the window manager may take to hand the focus to an activated window.
constexpr std::chrono::milliseconds fokusFrist{1500};

// Holds the server grabbed for the lifetime of the object.
class ServerGriff {
 public:
  explicit ServerGriff(Display* dpy) : dpy_(dpy) { XGrabServer(dpy_); }
  ~ServerGriff() {
    XUngrabServer(dpy_);
    XFlush(dpy_);
  }
  ServerGriff(const ServerGriff&) = delete;
  ServerGriff& operator=(const ServerGriff&) = delete;

 private:
  Display* dpy_;
};

std::vector<KeyCode> modifikatorTasten(Display* dpy, unsigned int maske) {
  std::vector<KeyCode> tasten;
  if ((maske & ControlMask) != 0) tasten.push_back(XKeysymToKeycode(dpy, XK_Control_L));
  if ((maske & ShiftMask) != 0) tasten.push_back(XKeysymToKeycode(dpy, XK_Shift_L));
  return tasten;
}

// The front window of the process in the stacking order, None when it has none on screen.
Window vordererFenster(Anzeige& a, std::int32_t pid) {
  for (Window w : stapel(a)) {
    if (pidVon(a, w) == pid && sichtbar(a, w)) return w;
  }
  return None;
}

}  // namespace

unsigned int modifikatorenFuer(std::uint64_t flags) {
  unsigned int maske = 0;
  if ((flags & 0x20000) != 0) maske |= ShiftMask;
  if ((flags & 0x100000) != 0) maske |= ControlMask;  // Command is Control on Linux
  return maske;
}

Tastatur::Tastatur(Anzeige& a) : a_(a) {
  int ereignis = 0, fehler = 0, gross = 0, klein = 0;
  hatXTest_ = XTestQueryExtension(a_.dpy(), &ereignis, &fehler, &gross, &klein) != 0;
}

namespace {

// The client window that holds the input focus, None when no client window has it.
Window fokusKlient(Anzeige& a) {
  Window fokus = None;
  int zurueck = 0;
  XGetInputFocus(a.dpy(), &fokus, &zurueck);
  if (fokus == None || fokus == PointerRoot) return None;
  Window oben = oberstes(a, fokus);
  return oben == None ? None : klientIn(a, oben);
}

bool hatFokus(Anzeige& a, std::int32_t pid) {
  Window k = fokusKlient(a);
  return k != None && pidVon(a, k) == pid;
}

// Asks the window manager to activate the window the way a pager does (source indication 2,
// which window managers honour without focus-stealing prevention).
void aktiviere(Anzeige& a, Window klient) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = klient;
  e.xclient.message_type = a.atom("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(a.dpy(), a.wurzel(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(a.dpy(), False);
}

// Waits until the process holds the input focus, at most `frist`.
bool warteAufFokus(Anzeige& a, std::int32_t pid, std::chrono::milliseconds frist) {
  auto ende = std::chrono::steady_clock::now() + frist;
  while (!hatFokus(a, pid)) {
    if (std::chrono::steady_clock::now() >= ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool Tastatur::ereignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                        std::uint64_t flags) {
  auto keysym = keysymFuer(tastenCode);
  if (!keysym || pid <= 0 || !a_.lebt() || !hatXTest_) return false;
  Display* dpy = a_.dpy();
  KeyCode code = XKeysymToKeycode(dpy, *keysym);
  if (code == 0) return false;
  unsigned int maske = modifikatorenFuer(flags);

  auto schluessel = std::make_pair(pid, tastenCode);
  if (!gedrueckt) return erledigt_.erase(schluessel) > 0;

  Fehlerfalle falle(dpy);
  // A program reads keys only while it holds the focus (GTK drops synthetic events), so a
  // process without it gets its front window activated first and the focus back afterwards.
  Window vorher = None;
  if (!hatFokus(a_, pid)) {
    Window ziel = vordererFenster(a_, pid);
    if (ziel == None) return false;
    vorher = aktivesFenster(a_);
    aktiviere(a_, ziel);
    if (!warteAufFokus(a_, pid, fokusFrist)) {
      if (vorher != None) aktiviere(a_, vorher);
      return false;
    }
  }

  bool gesendet = false;
  {
    // The grab keeps the focus where it was checked until the whole press is in the server.
    ServerGriff griff(dpy);
    if (hatFokus(a_, pid)) {
      auto modifikatoren = modifikatorTasten(dpy, maske);
      for (KeyCode m : modifikatoren) XTestFakeKeyEvent(dpy, m, True, CurrentTime);
      XTestFakeKeyEvent(dpy, code, True, CurrentTime);
      XTestFakeKeyEvent(dpy, code, False, CurrentTime);
      for (auto it = modifikatoren.rbegin(); it != modifikatoren.rend(); ++it) {
        XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
      }
      XSync(dpy, False);
      gesendet = falle.fehler() == 0;
    }
  }
  // The press went out before the focus moves back: the program receives it first.
  if (vorher != None && pidVon(a_, vorher) != pid) aktiviere(a_, vorher);
  if (gesendet) erledigt_.insert(schluessel);
  return gesendet;
}

}  // namespace auge::x11
