#include "auge/plattform/x11/aufnahme.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <bit>
#include <memory>


#include "auge/plattform/x11/fenster.h"

namespace auge::x11 {

namespace {

struct BildLoeschen {
  void operator()(XImage* b) const {
    if (b != nullptr) XDestroyImage(b);
  }
};
using XBild = std::unique_ptr<XImage, BildLoeschen>;

// A pixmap of the server, freed with its owner.
class PixmapHalter {
 public:
  PixmapHalter(Display* dpy, Pixmap p) : dpy_(dpy), p_(p) {}
  ~PixmapHalter() {
    if (p_ != None) XFreePixmap(dpy_, p_);
  }
  PixmapHalter(const PixmapHalter&) = delete;
  PixmapHalter& operator=(const PixmapHalter&) = delete;
  Pixmap get() const { return p_; }

 private:
  Display* dpy_;
  Pixmap p_;
};

// Position of the lowest set bit and the width of a colour mask.
struct Kanal {
  int schiebe = 0;
  unsigned long maske = 0;
  int breite = 0;
};
Kanal kanal(unsigned long maske) {
  Kanal k;
  k.maske = maske;
  if (maske == 0) return k;
  k.schiebe = std::countr_zero(maske);
  k.breite = std::popcount(maske);
  return k;
}
std::uint8_t wert(unsigned long pixel, const Kanal& k) {
  if (k.breite == 0) return 0;
  unsigned long v = (pixel & k.maske) >> k.schiebe;
  unsigned long hoechst = (1ul << k.breite) - 1;
  return static_cast<std::uint8_t>(v * 255 / hoechst);
}

// Copies an XImage (ZPixmap, true colour) into the image at (zielX, zielY). The colour
// masks come from the window's visual: an image read from a pixmap carries none.
void kopiere(XImage& quelle, const Visual& visual, Bild& ziel, int zielX, int zielY) {
  Kanal r = kanal(visual.red_mask), g = kanal(visual.green_mask), b = kanal(visual.blue_mask);
  bool schnell = quelle.bits_per_pixel == 32 && quelle.byte_order == LSBFirst &&
                 visual.red_mask == 0xFF0000 && visual.green_mask == 0xFF00 &&
                 visual.blue_mask == 0xFF;
  for (int y = 0; y < quelle.height; ++y) {
    std::uint8_t* aus = ziel.pixel.data() +
                        (static_cast<std::size_t>(zielY + y) * ziel.breite + zielX) * 3;
    if (schnell) {
      const auto* ein = reinterpret_cast<const std::uint8_t*>(quelle.data) +
                        static_cast<std::size_t>(y) * quelle.bytes_per_line;
      for (int x = 0; x < quelle.width; ++x, ein += 4, aus += 3) {
        aus[0] = ein[2];
        aus[1] = ein[1];
        aus[2] = ein[0];
      }
    } else {
      for (int x = 0; x < quelle.width; ++x, aus += 3) {
        unsigned long p = XGetPixel(&quelle, x, y);
        aus[0] = wert(p, r);
        aus[1] = wert(p, g);
        aus[2] = wert(p, b);
      }
    }
  }
}

bool hatComposite(Anzeige& a) {
  int ereignis = 0, fehler = 0, gross = 0, klein = 0;
  if (!XCompositeQueryExtension(a.dpy(), &ereignis, &fehler)) return false;
  if (!XCompositeQueryVersion(a.dpy(), &gross, &klein)) return false;
  return gross > 0 || klein >= 2;  // NameWindowPixmap came with 0.2
}

Bild leeresBild(int breite, int hoehe) {
  Bild bild;
  bild.breite = breite;
  bild.hoehe = hoehe;
  bild.kanaele = 3;
  bild.pixel.assign(static_cast<std::size_t>(breite) * hoehe * 3, 0);
  return bild;
}

// Reads the client out of the off-screen pixmap of its top-level window.
std::optional<Bild> ausPixmap(Anzeige& a, Window klient, const XWindowAttributes& attr) {
  Window oben = oberstes(a, klient);
  if (oben == None) return std::nullopt;
  Fehlerfalle falle(a.dpy());
  XWindowAttributes obenAttr{};
  int x = 0, y = 0;
  Window kind = None;
  if (XGetWindowAttributes(a.dpy(), oben, &obenAttr) == 0 ||
      !XTranslateCoordinates(a.dpy(), klient, oben, 0, 0, &x, &y, &kind) || falle.fehler() != 0) {
    return std::nullopt;
  }
  // The pixmap holds the border too; the inside starts at the border width.
  x += obenAttr.border_width;
  y += obenAttr.border_width;
  int pixBreite = obenAttr.width + 2 * obenAttr.border_width;
  int pixHoehe = obenAttr.height + 2 * obenAttr.border_width;
  if (x < 0 || y < 0 || x + attr.width > pixBreite || y + attr.height > pixHoehe) {
    return std::nullopt;
  }
  PixmapHalter pixmap(a.dpy(), XCompositeNameWindowPixmap(a.dpy(), oben));
  if (falle.fehler() != 0) return std::nullopt;
  XBild roh(XGetImage(a.dpy(), pixmap.get(), x, y, static_cast<unsigned>(attr.width),
                      static_cast<unsigned>(attr.height), AllPlanes, ZPixmap));
  if (falle.fehler() != 0 || !roh) return std::nullopt;
  Bild bild = leeresBild(attr.width, attr.height);
  kopiere(*roh, *attr.visual, bild, 0, 0);
  return bild;
}

// Reads the part of the client that lies on the screen, as the screen shows it.
std::optional<Bild> vomSchirm(Anzeige& a, Window klient, const XWindowAttributes& attr) {
  auto bounds = rahmen(a, klient);
  if (!bounds) return std::nullopt;
  int sx = static_cast<int>(bounds->x), sy = static_cast<int>(bounds->y);
  int links = std::max(0, -sx), oben = std::max(0, -sy);
  int rechts = std::min(attr.width, WidthOfScreen(attr.screen) - sx);
  int unten = std::min(attr.height, HeightOfScreen(attr.screen) - sy);
  if (rechts <= links || unten <= oben) return std::nullopt;
  Fehlerfalle falle(a.dpy());
  XBild roh(XGetImage(a.dpy(), klient, links, oben, static_cast<unsigned>(rechts - links),
                      static_cast<unsigned>(unten - oben), AllPlanes, ZPixmap));
  if (falle.fehler() != 0 || !roh) return std::nullopt;
  Bild bild = leeresBild(attr.width, attr.height);
  kopiere(*roh, *attr.visual, bild, links, oben);
  return bild;
}

}  // namespace

bool leiteUm(Anzeige& a) {
  if (!a.lebt() || !hatComposite(a)) return false;
  Fehlerfalle falle(a.dpy());
  XCompositeRedirectSubwindows(a.dpy(), a.wurzel(), CompositeRedirectAutomatic);
  return falle.fehler() == 0;
}

std::expected<Bild, AufnahmeFehler> fangeFenster(Anzeige& a, Window klient, bool umgeleitet) {
  if (!a.lebt()) return std::unexpected(AufnahmeFehler::fehlgeschlagen);
  XWindowAttributes attr{};
  {
    Fehlerfalle falle(a.dpy());
    if (XGetWindowAttributes(a.dpy(), klient, &attr) == 0 || falle.fehler() != 0) {
      return std::unexpected(AufnahmeFehler::fensterWeg);
    }
  }
  if (attr.map_state != IsViewable || attr.width <= 0 || attr.height <= 0 ||
      attr.c_class != InputOutput) {
    return std::unexpected(AufnahmeFehler::fehlgeschlagen);
  }
  if (umgeleitet) {
    if (auto bild = ausPixmap(a, klient, attr)) return std::move(*bild);
  }
  if (auto bild = vomSchirm(a, klient, attr)) return std::move(*bild);
  // The window may have closed between the two reads.
  Fehlerfalle falle(a.dpy());
  XWindowAttributes nochmal{};
  if (XGetWindowAttributes(a.dpy(), klient, &nochmal) == 0 || falle.fehler() != 0) {
    return std::unexpected(AufnahmeFehler::fensterWeg);
  }
  return std::unexpected(AufnahmeFehler::fehlgeschlagen);
}

}  // namespace auge::x11
