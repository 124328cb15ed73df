// The status record of the bridge and its JSON form. Plain value; the bridge keeps one under
// its mutex and hands out copies.
#pragma once

#include <cstdint>
#include <string>

#include "gemeinsam/json.h"

namespace talsteg {

inline constexpr const char* kVersion = "1.1.1";

struct Zustand {
  std::string Status = "abgemeldet";
  std::string Grund;
  std::string QRBild;
  std::int64_t QRBis = 0;
  std::string Name;
  std::string Nummer;
  std::int64_t GesperrtBis = 0;
  std::int64_t Chats = 0;
  std::int64_t Nachrichten = 0;
  std::string Version = kVersion;
};

// Keys in field order; "grund", "qrBild", "qrBis", "name", "nummer" and "gesperrtBis" are left
// out when empty or 0.
gemeinsam::Json alsJson(const Zustand& zustand);

}  // namespace talsteg
