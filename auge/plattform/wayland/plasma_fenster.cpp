#include "auge/plattform/wayland/plasma_fenster.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace auge::wayland {

namespace {

// Coordinates beyond this are no real screen's (the same bound as for sway's tree).
constexpr std::int64_t koordinatenGrenze = 10'000'000;

bool istHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string begrenzt(std::string_view text, std::size_t grenze) {
  if (text.size() <= grenze) return std::string(text);
  std::size_t ende = grenze;
  // Back to the first byte of the sequence the cut falls into; it goes whole or not at all.
  while (ende > 0 && (static_cast<unsigned char>(text[ende]) & 0xC0) == 0x80) --ende;
  return std::string(text.substr(0, ende));
}

bool istUuid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    bool strich = i == 9 || i == 14 || i == 19 || i == 24;
    if (strich ? text[i] != '-' : !istHex(text[i])) return false;
  }
  return true;
}

std::optional<Rechteck> rahmenAus(std::int32_t x, std::int32_t y, std::uint32_t breite,
                                  std::uint32_t hoehe) {
  if (breite == 0 || hoehe == 0 || breite > plasmaGroessenGrenze || hoehe > plasmaGroessenGrenze) {
    return std::nullopt;
  }
  if (std::abs(static_cast<std::int64_t>(x)) > koordinatenGrenze ||
      std::abs(static_cast<std::int64_t>(y)) > koordinatenGrenze) {
    return std::nullopt;
  }
  return Rechteck{static_cast<double>(x), static_cast<double>(y), static_cast<double>(breite),
                  static_cast<double>(hoehe)};
}

std::optional<std::int32_t> pidAus(std::uint32_t pid) {
  // Linux pids stay below 2^22.
  if (pid == 0 || pid > (1u << 22)) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

std::vector<std::string> stapelAus(std::string_view uuids) {
  std::vector<std::string> stapel;
  std::size_t anfang = 0;
  while (anfang <= uuids.size() && stapel.size() < plasmaFensterGrenze) {
    std::size_t ende = std::min(uuids.find(';', anfang), uuids.size());
    std::string_view teil = uuids.substr(anfang, ende - anfang);
    if (istUuid(teil)) stapel.emplace_back(teil);
    anfang = ende + 1;
  }
  return stapel;
}

std::vector<PlasmaFenster> sichtbareFenster(const std::vector<PlasmaFenster>& alle,
                                            const std::vector<std::string>& stapel) {
  auto zeigbar = [](const PlasmaFenster& f) {
    return f.bereit && !f.weg && (f.zustand & plasmaMinimiert) == 0 && f.rahmen.has_value();
  };
  std::vector<PlasmaFenster> liste;
  std::vector<bool> genommen(alle.size(), false);
  for (auto it = stapel.rbegin(); it != stapel.rend(); ++it) {
    for (std::size_t i = 0; i < alle.size(); ++i) {
      if (!genommen[i] && alle[i].uuid == *it) {
        genommen[i] = true;
        if (zeigbar(alle[i])) liste.push_back(alle[i]);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < alle.size(); ++i) {
    if (!genommen[i] && zeigbar(alle[i])) liste.push_back(alle[i]);
  }
  return liste;
}

}  // namespace auge::wayland
