// Reading order of a page whose text may stand in columns. The page is split recursively, as
// far as its line boxes allow: at wide empty bands across the whole region (a heading above
// columns, a paragraph break), and at empty vertical gutters between groups of lines. A gutter
// splits a region into columns, read left to right and each top to bottom, only when the groups
// on both sides hold running text (several lines of several words each that fill their group's
// width); rows of a table, a form or a receipt (a label and its amount) stay in the row order
// of kommtZuerst. A region without columns is ordered by kommtZuerst alone, so a page of one
// column keeps that order. Works from the boxes and texts alone; pure functions, any thread.
#pragma once

#include <vector>

#include "ocr/lesereihenfolge.h"

namespace ocr {

// Puts the regions into reading order; regions with empty text take no part in the layout and
// keep no particular place.
void ordneNachSpalten(std::vector<Beobachtung>& beobachtungen);

}  // namespace ocr
