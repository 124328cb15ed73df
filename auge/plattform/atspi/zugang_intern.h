// Small helpers shared by the parts of Zugang (zugang*.cpp); not for use elsewhere.
// Command thread only.
#pragma once

#include <atspi/atspi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>

#include "auge/plattform/atspi/atspi_objekt.h"

namespace auge::atspi::intern {

inline double jetzt() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline std::string klein(std::string_view s) {
  std::string k(s);
  std::transform(k.begin(), k.end(), k.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return k;
}

// The D-Bus name of the program that owns the object; "" when unknown.
inline const char* busName(AtspiAccessible* o) {
  auto* obj = reinterpret_cast<AtspiObject*>(o);
  if (obj == nullptr || obj->app == nullptr || obj->app->bus_name == nullptr) return "";
  return obj->app->bus_name;
}

// A state set as libatspi keeps it (cached per element, kept current by the bus's events).
class Zustaende {
 public:
  explicit Zustaende(AtspiAccessible* o) : set_(atspi_accessible_get_state_set(o)) {}
  bool hat(AtspiStateType z) const { return set_ && atspi_state_set_contains(set_.get(), z); }

 private:
  GRef<AtspiStateSet> set_;
};

}  // namespace auge::atspi::intern
