// The request look-ups and the reply helpers every handler uses.
#include "talsteg/api/anfrage.h"

#include <limits>

namespace talsteg {

bool gleichOhneFall(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

namespace {

enum class Lesart { gut, kaputt, zuGross, zuKlein };

// Optional sign, then at least one decimal digit, nothing else.
Lesart leseDezimal(std::string_view text, std::int64_t& wert) {
  bool negativ = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negativ = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return Lesart::kaputt;
  constexpr std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t grenze = negativ ? max + 1 : max;
  std::uint64_t betrag = 0;
  bool ueber = false;
  for (const char z : text) {
    if (z < '0' || z > '9') return Lesart::kaputt;
    const auto ziffer = static_cast<std::uint64_t>(z - '0');
    if (!ueber && betrag > (grenze - ziffer) / 10) ueber = true;
    if (!ueber) betrag = betrag * 10 + ziffer;
  }
  if (ueber) return negativ ? Lesart::zuKlein : Lesart::zuGross;
  wert = negativ ? static_cast<std::int64_t>(0 - betrag) : static_cast<std::int64_t>(betrag);
  return Lesart::gut;
}

}  // namespace

std::optional<std::string_view> parameter(const Anfrage& anfrage, std::string_view name) {
  for (const auto& [schluessel, wert] : anfrage.parameter) {
    if (schluessel == name) return std::string_view(wert);
  }
  return std::nullopt;
}

std::optional<std::string_view> kopf(const Anfrage& anfrage, std::string_view name) {
  for (const auto& [schluessel, wert] : anfrage.koepfe) {
    if (gleichOhneFall(schluessel, name)) return std::string_view(wert);
  }
  return std::nullopt;
}

Antwort antworte(int status, const gemeinsam::Json& wert) {
  Antwort antwort;
  antwort.status = status;
  antwort.koerper = gemeinsam::jsonText(wert);
  antwort.koerper.push_back('\n');
  return antwort;
}

Antwort fehler(int status, std::string_view code, std::string_view text) {
  return antworte(status, gemeinsam::karte({{"code", std::string(code)},
                                            {"ok", false},
                                            {"text", std::string(text)}}));
}

std::int64_t zahl(const Anfrage& anfrage, std::string_view name, std::int64_t standard,
                  std::int64_t hoechstens) {
  const auto text = parameter(anfrage, name);
  if (!text) return standard;
  std::int64_t wert = 0;
  if (leseDezimal(*text, wert) != Lesart::gut || wert < 1) return standard;
  return wert < hoechstens ? wert : hoechstens;
}

std::int64_t zahl64(const Anfrage& anfrage, std::string_view name) {
  const auto text = parameter(anfrage, name);
  if (!text) return 0;
  std::int64_t wert = 0;
  switch (leseDezimal(*text, wert)) {
    case Lesart::gut:
      return wert;
    case Lesart::zuGross:
      return std::numeric_limits<std::int64_t>::max();
    case Lesart::zuKlein:
      return std::numeric_limits<std::int64_t>::min();
    case Lesart::kaputt:
      break;
  }
  return 0;
}

}  // namespace talsteg
