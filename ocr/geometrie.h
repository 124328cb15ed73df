// The bitmap geometry of a page: scale, pixel size and the transformation that puts the media
// box's lower-left corner on the bitmap's origin. Pure functions; any thread may call them.
#pragma once

#include <optional>

namespace ocr {

// A rectangle in PDF points, origin and size, y growing upward.
struct Kasten {
  double x = 0;
  double y = 0;
  double breite = 0;
  double hoehe = 0;
};

// How a page is drawn: fill a bitmap of breite x hoehe pixels with white, scale the drawing
// transformation by massstab, then translate it by (-ursprungX, -ursprungY), and draw.
struct Zeichnung {
  double massstab = 1;
  int breite = 1;
  int hoehe = 1;
  double ursprungX = 0;
  double ursprungY = 0;
};

// The longer side is at most this many pixels, and the resolution at most 300 per inch.
inline constexpr double laengsteSeite = 3500;
inline constexpr double hoechsterMassstab = 300.0 / 72.0;

// The drawing of a page with the given media box; nullopt when the box has no usable size
// (not finite or negative), which the caller reports as a bitmap that could not be made.
std::optional<Zeichnung> zeichnungFuer(const Kasten& medienKasten);

}  // namespace ocr
