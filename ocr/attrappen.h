// Stand-ins for the renderer and the recogniser in tests, and wrappers that make chosen calls
// fail. The documents are used by the page loop's thread; the recogniser factories count and
// record what the worker threads do and may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ocr/erkenner.h"
#include "ocr/pdf.h"

namespace ocr {

// A document of pages with the given media boxes. Each drawn bitmap has the requested size,
// is white, and carries the 1-based page number (mod 256) in its first pixel; with `balken`
// set, also that many black bars across the full width, as tall as the white between them
// (bar i fills the rows from (2i + 1) / (2 balken + 1) to (2i + 2) / (2 balken + 1) of the height).
class AttrappenDokument final : public PdfDokument {
 public:
  explicit AttrappenDokument(std::vector<Kasten> kaesten) : kaesten_(std::move(kaesten)) {}
  int seitenzahl() const override { return static_cast<int>(kaesten_.size()); }
  std::expected<Kasten, Fehler> medienKasten(int index) override;
  std::expected<GrauBild, Fehler> zeichne(int index, const Zeichnung& zeichnung) override;

  // Every drawing asked for, with its page index, in order.
  std::vector<std::pair<int, Zeichnung>> zeichnungen;
  int balken = 0;

 private:
  std::vector<Kasten> kaesten_;
};

// Makes the media box or the drawing of chosen pages (0-based indexes) fail.
class StoerDokument final : public PdfDokument {
 public:
  explicit StoerDokument(PdfDokument& innen) : innen_(innen) {}
  int seitenzahl() const override { return innen_.seitenzahl(); }
  std::expected<Kasten, Fehler> medienKasten(int index) override;
  std::expected<GrauBild, Fehler> zeichne(int index, const Zeichnung& zeichnung) override;

  std::set<int> kastenFehlt;
  std::set<int> zeichnenScheitert;

 private:
  PdfDokument& innen_;
};

// Recognisers that read the page number from the first pixel and answer one observation
// "Seite N" when the strip holds the first row, and "Zeile K" for the K-th black bar (counted
// over the whole bitmap, in its last column) that lies wholly inside the strip, or
// "Zeile K angeschnitten" for one the strip cuts. `vorErkennung` (set before the loop starts)
// runs first, on the worker's thread, once per strip. Pages in `blass` are read unsurely the
// first time (certainty 30), and as "Seite N (Block)" (40), "Seite N (lokal)" (90) or
// "Seite N (groß)" (60) the other ways; `lesarten` records every reading but the first.
class AttrappenFabrik final : public ErkennerFabrik {
 public:
  std::expected<std::unique_ptr<Erkenner>, Fehler> erzeuge() override;

  std::function<void(int seite)> vorErkennung;
  std::set<int> blass;  // set before the loop starts
  std::vector<std::pair<int, Lesart>> lesarten;  // guarded by mu
  std::atomic<int> erzeugt{0};
  std::atomic<int> lebend{0};
  std::atomic<int> erkannt{0};
  std::mutex mu;
  std::set<std::thread::id> threads;  // guarded by mu
};

// Makes creating recognisers fail, or recognising chosen pages (by the first pixel's number):
// all their strips, or only those that do not start at the first row.
class StoerFabrik final : public ErkennerFabrik {
 public:
  explicit StoerFabrik(ErkennerFabrik& innen) : innen_(innen) {}
  std::expected<std::unique_ptr<Erkenner>, Fehler> erzeuge() override;

  bool erzeugenScheitert = false;
  std::set<int> erkennenScheitert;  // set before the loop starts
  std::set<int> untenScheitert;     // set before the loop starts
  bool wiederholungScheitert = false;  // every reading but the first fails

 private:
  ErkennerFabrik& innen_;
};

}  // namespace ocr
