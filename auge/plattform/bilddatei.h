// Image helpers the Linux backends share: resampling a Bild and writing it as a JPEG file.
// Free functions; any thread.
#pragma once

#include <string>

#include "auge/plattform/plattform.h"

namespace auge {

// The image resampled to breite × hoehe (both at least 1).
Bild skaliere(const Bild& bild, int breite, int hoehe);

// Writes the image as a JPEG file into the existing file `pfad`; false when encoding or
// writing fails.
bool schreibeJpeg(const Bild& bild, const std::string& pfad);

}  // namespace auge
