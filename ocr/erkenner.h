// The seam to the text recogniser. An ErkennerFabrik is shared by all workers and must allow
// erzeuge() from any thread; each Erkenner it makes is used by the one thread that made it.
// Several recognisers may read the same bitmap at once, each in a strip of its own.
#pragma once

#include <expected>
#include <memory>
#include <vector>

#include "ocr/fehler.h"
#include "ocr/lesereihenfolge.h"
#include "ocr/pdf.h"

namespace ocr {

// How a page is read: first as it is laid out; a page read poorly the first time again as one
// block of lines (sparse lines, dotted rules), thresholded locally (faded or unevenly lit
// print), and at twice the resolution (small or thin print, whose strokes the threshold breaks).
enum class Lesart { erst, einBlock, lokal, vergroessert };

// Whether a page of this many pixels may be read at twice the resolution: four times its pixels
// must stay below 60 million (a page drawn at its largest, 3500 pixels square, gives 49).
constexpr bool vergroesserbar(int breite, int hoehe) {
  return breite > 0 && hoehe > 0 && 4.0 * breite * hoehe <= 60e6;
}

class Erkenner {
 public:
  virtual ~Erkenner() = default;
  // The text regions inside one strip of a page image, in any order, as if the strip were the
  // whole image, but with their boxes normalised to the whole bitmap; or the recogniser's
  // error. The bitmap is only read.
  virtual std::expected<std::vector<Beobachtung>, Fehler> erkenne(const GrauBild& bild, const Streifen& streifen,
                                                                  Lesart lesart) = 0;
};

class ErkennerFabrik {
 public:
  virtual ~ErkennerFabrik() = default;
  // A recogniser set up for the run's languages, or why none can be made (then every page that
  // reaches recognition is reported as a recognition error).
  virtual std::expected<std::unique_ptr<Erkenner>, Fehler> erzeuge() = 0;

  // Prepares a rendered page for a reading before it is cut into strips, on any thread: a
  // recogniser that thresholds the page fills bild.tinte from the whole page here. False when
  // the page is to be read whole: it cannot be prepared, or its strips could read differently.
  virtual bool bereiteVor(GrauBild& bild, Lesart lesart) {
    (void)bild;
    (void)lesart;
    return true;
  }
};

}  // namespace ocr
