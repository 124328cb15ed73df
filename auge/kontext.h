// The process-wide state of `auge`: the platform, the command-line settings and the element
// cache of the last tree walk. Owned by main for the life of the process; used only on the
// command thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "auge/plattform/plattform.h"

namespace auge {

// Lower-case prefix of the bundle identifiers of the suite's own applications.
inline constexpr std::string_view eigenesBundlePraefix = "de.brisalt.orvel.";

// How long "foto" waits for the two answers of the screenshot service. Production keeps the
// defaults; unit tests shorten them to reach the timeout paths quickly.
struct Wartezeiten {
  std::chrono::milliseconds inhalte{5000};
  std::chrono::milliseconds aufnahme{6000};
};

struct Kontext {
  explicit Kontext(Plattform& p) : plattform(p) {}

  Plattform& plattform;
  std::int32_t eigenPid = 0;
  // The process that started auge (its parent at start), protected like eigenPid whatever
  // the command line says; 0 when unknown.
  std::int32_t elternPid = 0;
  std::optional<std::string> tmpOrdner;
  std::map<std::string, ElementRef> cache;  // element id ("e1", ...) to element
  Wartezeiten wartezeiten;
};

}  // namespace auge
