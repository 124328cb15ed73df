// Finishing a captured image: down-scaling to a width limit, the uniform-tone test and JPEG
// in Base64. Pure functions; any thread may call them.
#pragma once

#include <optional>
#include <string>

#include "auge/plattform/plattform.h"

namespace auge {

// The image scaled to `breite` pixels wide with a high-quality filter, as RGB, when it is
// wider than that; the new height is height * breite / width rounded, at least 1. Otherwise,
// or when the new bitmap cannot be made, the image unchanged.
Bild verkleinere(Bild bild, int breite);

// True when the image scaled to 32 by 32 grey pixels has a spread (standard deviation)
// below 2.0 on the scale 0 to 255.
bool istEinfarbig(const Bild& bild);

// The JPEG file of the image at quality 70, in Base64 without line breaks; none when the
// encoder fails.
std::optional<std::string> jpegBase64(const Bild& bild);

// Decodes an image file (JPEG, PNG, ...) into RGB; none when it cannot be decoded.
std::optional<Bild> dekodiere(const std::string& bytes);

}  // namespace auge
