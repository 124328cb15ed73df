#include "auge/plattform/x11/tasten.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

#include "auge/plattform/x11/fenster.h"

namespace auge::x11 {

namespace {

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

std::optional<KeySym> keysymFuer(std::uint16_t tastenCode) {
  switch (tastenCode) {
    case 48: return XK_Tab;
    case 126: return XK_Up;
    case 125: return XK_Down;
    case 123: return XK_Left;
    case 124: return XK_Right;
    case 115: return XK_Home;
    case 119: return XK_End;
    case 116: return XK_Prior;
    case 121: return XK_Next;
    case 1: return XK_s;
    case 6: return XK_z;
    case 3: return XK_f;
    default: return std::nullopt;
  }
}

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

bool Tastatur::ereignis(std::int32_t pid, std::uint16_t tastenCode, bool gedrueckt,
                        std::uint64_t flags) {
  auto keysym = keysymFuer(tastenCode);
  if (!keysym || pid <= 0 || !a_.lebt()) return false;
  Display* dpy = a_.dpy();
  KeyCode code = XKeysymToKeycode(dpy, *keysym);
  if (code == 0) return false;
  unsigned int maske = modifikatorenFuer(flags);

  auto schluessel = std::make_pair(pid, tastenCode);
  if (!gedrueckt && erledigt_.erase(schluessel) > 0) return true;

  Fehlerfalle falle(dpy);
  ServerGriff griff(dpy);

  Window fokus = None;
  int zurueck = 0;
  XGetInputFocus(dpy, &fokus, &zurueck);
  Window fokusKlient = None;
  if (fokus != None && fokus != PointerRoot) {
    Window oben = oberstes(a_, fokus);
    if (oben != None) fokusKlient = klientIn(a_, oben);
  }

  if (hatXTest_ && gedrueckt && fokusKlient != None && pidVon(a_, fokusKlient) == pid) {
    // The process holds the focus and the grab keeps it there: a real key press.
    auto modifikatoren = modifikatorTasten(dpy, maske);
    for (KeyCode m : modifikatoren) XTestFakeKeyEvent(dpy, m, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    for (auto it = modifikatoren.rbegin(); it != modifikatoren.rend(); ++it) {
      XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    }
    XSync(dpy, False);
    if (falle.fehler() != 0) return false;
    erledigt_.insert(schluessel);
    return true;
  }

  // Otherwise the event goes to that process's window alone.
  Window ziel = (fokusKlient != None && pidVon(a_, fokusKlient) == pid) ? fokus
                                                                         : vordererFenster(a_, pid);
  if (ziel == None) return false;
  XEvent roh{};
  XKeyEvent& ereignis = roh.xkey;
  ereignis.type = gedrueckt ? KeyPress : KeyRelease;
  ereignis.display = dpy;
  ereignis.window = ziel;
  ereignis.root = a_.wurzel();
  ereignis.subwindow = None;
  ereignis.time = CurrentTime;
  ereignis.same_screen = True;
  ereignis.keycode = code;
  ereignis.state = maske;
  Status ok = XSendEvent(dpy, ziel, True, gedrueckt ? KeyPressMask : KeyReleaseMask, &roh);
  XSync(dpy, False);
  return ok != 0 && falle.fehler() == 0;
}

}  // namespace auge::x11
