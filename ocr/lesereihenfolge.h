// Reading order of recognised text regions: rows from top to bottom, left to right within a
// row. The comparison is not a strict weak ordering (it never reports a tie), so the sort here
// only ever asks it about two elements in range and terminates whatever it answers.
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <vector>

namespace ocr {

// One recognised text region in normalised image coordinates (0 to 1 of the bitmap's width
// and height), origin at the lower left, y growing upward; text is the best candidate.
struct Beobachtung {
  double x = 0;
  double y = 0;
  double breite = 0;
  double hoehe = 0;
  std::string text;
  double vertrauen = 100;  // how sure the recogniser is of the text, 0 to 100
};

// True when a comes before b: the higher centre first unless the centres are within half the
// smaller height of each other; on the same row the smaller left edge first, and for equal
// left edges b first.
bool kommtZuerst(const Beobachtung& a, const Beobachtung& b);

// Sorts by kommtZuerst with a stable merge sort: O(n log n) calls, never out of range.
void ordneLesereihenfolge(std::vector<Beobachtung>& beobachtungen);

// The non-empty texts of the regions in reading order, joined with "\n".
std::string seitenText(std::vector<Beobachtung> beobachtungen);

}  // namespace ocr
