// The seam to the PDF renderer: open a document, read a page's media box, draw a page into an
// 8-bit gray bitmap. A PdfLeser may be shared; a PdfDokument belongs to the page loop and is
// used from one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "ocr/fehler.h"
#include "ocr/geometrie.h"

namespace ocr {

// An 8-bit gray bitmap, rows top to bottom, each row exactly breite bytes.
struct GrauBild {
  int breite = 0;
  int hoehe = 0;
  double punkteProZoll = 72;  // how many pixels one inch of the page covers
  std::vector<std::uint8_t> pixel;
  // Empty, or the whole page thresholded once before it is cut: one byte per pixel, 1 where
  // the recogniser sees ink. Every strip is then read with the same ink as the whole page.
  std::vector<std::uint8_t> tinte;
};

// The rows oben .. oben + hoehe - 1 of a bitmap, across its whole width.
struct Streifen {
  int oben = 0;
  int hoehe = 0;
};

// The whole bitmap as one strip.
inline Streifen ganzesBild(const GrauBild& bild) { return Streifen{.oben = 0, .hoehe = bild.hoehe}; }

class PdfDokument {
 public:
  virtual ~PdfDokument() = default;
  virtual int seitenzahl() const = 0;
  // REQUIRES: 0 <= index < seitenzahl().
  virtual std::expected<Kasten, Fehler> medienKasten(int index) = 0;
  // Fills the bitmap white, then draws the page's media box under the drawing's transformation.
  // REQUIRES: 0 <= index < seitenzahl().
  virtual std::expected<GrauBild, Fehler> zeichne(int index, const Zeichnung& zeichnung) = 0;
};

enum class OeffnenFehler {
  pdf,       // missing, unreadable or not a PDF document
  passwort,  // the document cannot be read without a password
};

class PdfLeser {
 public:
  virtual ~PdfLeser() = default;
  virtual std::expected<std::unique_ptr<PdfDokument>, OeffnenFehler> oeffne(const std::string& pfad) = 0;
};

}  // namespace ocr
