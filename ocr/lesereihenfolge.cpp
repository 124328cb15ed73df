#include "ocr/lesereihenfolge.h"

#include <algorithm>
#include <cmath>

#include "ocr/spalten.h"

namespace ocr {

bool kommtZuerst(const Beobachtung& a, const Beobachtung& b) {
  const double d = (b.y + b.hoehe / 2) - (a.y + a.hoehe / 2);
  const double schwelle = 0.5 * std::min(a.hoehe, b.hoehe);
  if (std::abs(d) > schwelle) return d <= 0;
  return a.x < b.x;
}

void ordneLesereihenfolge(std::vector<Beobachtung>& liste) {
  const size_t n = liste.size();
  std::vector<Beobachtung> puffer(n);
  // Bottom-up merge: the index arithmetic depends only on n, never on the comparison's answers.
  for (size_t breite = 1; breite < n; breite *= 2) {
    for (size_t links = 0; links < n; links += 2 * breite) {
      const size_t mitte = std::min(links + breite, n);
      const size_t rechts = std::min(links + 2 * breite, n);
      size_t i = links, j = mitte, k = links;
      while (i < mitte && j < rechts) {
        // Take from the right run only when it strictly comes first, which keeps the sort stable.
        if (kommtZuerst(liste[j], liste[i])) {
          puffer[k++] = std::move(liste[j++]);
        } else {
          puffer[k++] = std::move(liste[i++]);
        }
      }
      while (i < mitte) puffer[k++] = std::move(liste[i++]);
      while (j < rechts) puffer[k++] = std::move(liste[j++]);
    }
    std::swap(liste, puffer);
  }
}

std::string seitenText(std::vector<Beobachtung> beobachtungen) {
  ordneNachSpalten(beobachtungen);
  std::string text;
  for (const auto& b : beobachtungen) {
    if (b.text.empty()) continue;
    if (!text.empty()) text += '\n';
    text += b.text;
  }
  return text;
}

}  // namespace ocr
