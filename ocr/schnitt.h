// Where a page bitmap may be cut into horizontal strips that are recognised one by one. A cut
// lies only in a run of empty rows that is wide in itself and wide next to the ink on either
// side, so it never passes through a text line, an accent or a punctuation mark; and only near
// the points that share the page's ink evenly, since the strips are recognised side by side.
// Each strip keeps the whole empty run at its edge, so the recogniser sees every line with the
// same white around it as on the whole page. Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/pdf.h"

namespace ocr {

// A pixel darker than this is ink; a row without ink is empty.
inline constexpr std::uint8_t tintenGrenze = 200;

// Up to `anzahl` strips, top to bottom, that together cover every row of the bitmap; the
// empty rows of a cut belong to the strips on both sides of it. A bitmap without a suitable
// cut (blank, one picture, no wide empty run near the even shares) stays one strip.
std::vector<Streifen> schneide(const GrauBild& bild, int anzahl);

}  // namespace ocr
