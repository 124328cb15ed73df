// The walk of "baum": the limits record `Grenzen`, the role table of `rolleFuer` and `lauf`.
// Called on the command thread; `lauf` fills the element cache of the context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auge/kontext.h"
#include "gemeinsam/json.h"

namespace auge {

inline constexpr std::int32_t maxTiefeBaum = 25;
inline constexpr double walkZeit = 0.8;

struct Grenzen {
  double frist = 0;          // clock value after which the walk stops
  std::size_t max = 300;     // entry limit
  bool abgeschnitten = false;
};

// The German role word for an element, or none when it is not listed.
std::optional<std::string_view> rolleFuer(std::string_view rolle, std::string_view subrolle);

// Walks one element and its descendants depth first, appending entries to `liste` and
// putting each listed element into the cache under its id.
void lauf(Kontext& kontext, const ElementRef& element, std::int32_t tiefe,
          std::optional<std::string> dialogTitel, gemeinsam::Json& liste, Grenzen& grenzen);

}  // namespace auge
