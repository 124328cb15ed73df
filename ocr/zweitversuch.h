// Whether a page read poorly is read once more, and which of two readings of a page is kept.
// A reading's worth is its characters weighted by how sure the recogniser is of each line, so
// a page whose print the first threshold lost (a handful of unsure characters) gives way to a
// second reading that finds its lines, while a clean page is never read twice (a blank one is,
// cheaply). Pure
// functions; any thread may call them.
#pragma once

#include <vector>

#include "ocr/lesereihenfolge.h"

namespace ocr {

// True when nothing was read, or the recogniser is, over all characters, less than 60 % sure
// of the reading.
bool lohntZweitenVersuch(const std::vector<Beobachtung>& erste);

// True when the second reading is worth more than the first. Here the lines the recogniser is
// less than a third sure of count for nothing: they are mostly noise (dotted rules, stains,
// a blank page's grain), and a reading that turns them into text is not better for it.
bool zweiteIstBesser(const std::vector<Beobachtung>& erste, const std::vector<Beobachtung>& zweite);

}  // namespace ocr
