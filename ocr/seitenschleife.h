// The page loop: renders the listed pages one after another on the calling thread, recognises
// them on up to `arbeiterHoechstens` worker threads (each with its own recogniser, started only
// when a strip is waiting and no worker is free), and hands each page's line to `schreibe` in
// the order of the list, as soon as that page and all before it are done. When fewer pages are
// left than workers, a page is cut into strips along wide empty rows and its strips are
// recognised side by side; the lines of all strips are then put into reading order together.
// A page read poorly is read again as a whole in the other ways (Lesart) by the worker that
// finished it, and the best reading is kept.
// At most arbeiterHoechstens + 1 pages are in flight, whatever the length of the list.
// Called from one thread; `schreibe` is called under the loop's lock, one line at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ocr/erkenner.h"
#include "ocr/pdf.h"

namespace ocr {

using Zeilenschreiber = std::function<void(const std::string& zeile)>;

// Pages numbers outside 1..seitenzahl() are skipped without a line. Returns when every line
// has been written and every worker has ended.
void leseSeiten(PdfDokument& dokument, const std::vector<long long>& seiten, ErkennerFabrik& fabrik,
                int arbeiterHoechstens, const Zeilenschreiber& schreibe);

}  // namespace ocr
