// Image helpers the Linux backends share: resampling a Bild, writing it as a JPEG file, and
// the reply to a capture. Free functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "auge/plattform/plattform.h"

namespace auge {

// The image resampled to breite × hoehe (both at least 1).
Bild skaliere(const Bild& bild, int breite, int hoehe);

// Writes the image as a JPEG file into the existing file `pfad`; false when encoding or
// writing fails.
bool schreibeJpeg(const Bild& bild, const std::string& pfad);

// Error code of a capture that failed for a reason other than a refusal.
inline constexpr long aufnahmeFehlgeschlagen = -1;

// The reply to a capture: the image, resampled to the size `konfig` asks for (a size of 0
// keeps it as it is), or aufnahmeFehlgeschlagen without one.
AufnahmeAntwort aufnahmeAntwort(std::optional<Bild> bild, const AufnahmeKonfig& konfig);

}  // namespace auge
