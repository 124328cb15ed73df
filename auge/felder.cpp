#include "auge/felder.h"

#include <cmath>
#include <limits>

#include "auge/kommandozeile.h"

namespace auge {

namespace {

const Json* feld(const Json& anfrage, std::string_view name) {
  const auto it = anfrage.find(name);
  return it == anfrage.end() ? nullptr : &*it;
}

// Cut toward zero and held to [unten, oben]; NaN is 0.
template <typename T>
T ganzzahlAus(double wert) {
  if (std::isnan(wert)) return 0;
  const double unten = static_cast<double>(std::numeric_limits<T>::min());
  const double oben = static_cast<double>(std::numeric_limits<T>::max());
  const double geschnitten = std::trunc(wert);
  if (geschnitten <= unten) return std::numeric_limits<T>::min();
  if (geschnitten >= oben) return std::numeric_limits<T>::max();
  return static_cast<T>(geschnitten);
}

template <typename T>
T ganzzahlAus(const Json& wert) {
  if (wert.is_number_unsigned()) {
    const auto u = wert.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())
               ? std::numeric_limits<T>::max()
               : static_cast<T>(u);
  }
  if (wert.is_number_integer()) {
    const auto i = wert.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
      return std::numeric_limits<T>::min();
    }
    if (i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return std::numeric_limits<T>::max();
    }
    return static_cast<T>(i);
  }
  return ganzzahlAus<T>(wert.get<double>());
}

}  // namespace

std::expected<std::int32_t, Intern> pidFeld(const Json& anfrage, std::string_view name) {
  const Json* wert = feld(anfrage, name);
  if (wert == nullptr) return 0;
  if (wert->is_number()) return ganzzahlAus<std::int32_t>(*wert);
  if (wert->is_boolean()) return wert->get<bool>() ? 1 : 0;
  if (wert->is_string()) return fuehrendeGanzzahl(wert->get_ref<const std::string&>());
  return std::unexpected(Intern{});
}

std::expected<std::uint32_t, Intern> fidFeld(const Json& anfrage, std::string_view name) {
  const Json* wert = feld(anfrage, name);
  if (wert == nullptr) return 0u;
  if (wert->is_number()) return ganzzahlAus<std::uint32_t>(*wert);
  if (wert->is_boolean()) return wert->get<bool>() ? 1u : 0u;
  return std::unexpected(Intern{});
}

std::expected<double, Intern> zahlFeld(const Json& anfrage, std::string_view name) {
  const Json* wert = feld(anfrage, name);
  if (wert == nullptr) return 0.0;
  if (wert->is_number()) return wert->get<double>();
  if (wert->is_boolean()) return wert->get<bool>() ? 1.0 : 0.0;
  if (wert->is_string()) return fuehrendeZahl(wert->get_ref<const std::string&>());
  return std::unexpected(Intern{});
}

std::optional<std::string> stringFeld(const Json& anfrage, std::string_view name) {
  const Json* wert = feld(anfrage, name);
  if (wert == nullptr || !wert->is_string()) return std::nullopt;
  return wert->get<std::string>();
}

std::expected<std::optional<std::string>, Intern> wortFeld(const Json& anfrage,
                                                            std::string_view name) {
  const Json* wert = feld(anfrage, name);
  if (wert == nullptr) return std::optional<std::string>{};
  if (!wert->is_string()) return std::unexpected(Intern{});
  return std::optional<std::string>{wert->get<std::string>()};
}

}  // namespace auge
