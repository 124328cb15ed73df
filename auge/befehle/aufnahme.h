// The two capture paths of "foto": `fotoNeu` through the screenshot service and `fotoAlt`
// through the command-line tool. Called on the command thread; the service's completions run
// on its own threads and touch only the shared state of their request.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "auge/kontext.h"

namespace auge {

// An image, or the failure word that ends the command.
using Aufnahme = std::expected<Bild, std::string_view>;

Aufnahme fotoNeu(Kontext& kontext, std::uint32_t nummer, unsigned breite);
Aufnahme fotoAlt(Kontext& kontext, std::uint32_t nummer);

// The configured pixel size for a window of (cw, ch) points at scale s under the width limit.
AufnahmeKonfig konfigFuer(double cw, double ch, double s, unsigned breite);

}  // namespace auge
