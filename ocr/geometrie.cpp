#include "ocr/geometrie.h"

#include <algorithm>
#include <cmath>

namespace ocr {

std::optional<Zeichnung> zeichnungFuer(const Kasten& k) {
  if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.breite) ||
      !std::isfinite(k.hoehe) || k.breite < 0 || k.hoehe < 0) {
    return std::nullopt;
  }
  const double massstab = std::min(laengsteSeite / std::max({k.breite, k.hoehe, 1.0}), hoechsterMassstab);
  // Both products are at most 3500 (plus rounding), so the conversion cannot overflow.
  auto pixel = [&](double laenge) { return std::max(1, static_cast<int>(std::trunc(laenge * massstab))); };
  return Zeichnung{.massstab = massstab,
                   .breite = pixel(k.breite),
                   .hoehe = pixel(k.hoehe),
                   .ursprungX = k.x,
                   .ursprungY = k.y};
}

}  // namespace ocr
