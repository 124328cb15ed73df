#include "gemeinsam/utf8.h"

namespace gemeinsam {

namespace {

constexpr CodePunkt kFehler{0xFFFD, 1, false};

bool istFolgebyte(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

CodePunkt dekodiere(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t laenge;
  char32_t punkt;
  char32_t kleinster;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    laenge = 2, punkt = b0 & 0x1F, kleinster = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    laenge = 3, punkt = b0 & 0x0F, kleinster = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    laenge = 4, punkt = b0 & 0x07, kleinster = 0x10000;
  } else {
    return kFehler;
  }
  if (pos + laenge > text.size()) return kFehler;
  for (std::size_t i = 1; i < laenge; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!istFolgebyte(b)) return kFehler;
    punkt = (punkt << 6) | (b & 0x3F);
  }
  if (punkt < kleinster || punkt > 0x10FFFF || (punkt >= 0xD800 && punkt <= 0xDFFF)) return kFehler;
  return {punkt, laenge, true};
}

void kodiere(char32_t p, std::string& ziel) {
  if (p < 0x80) {
    ziel.push_back(static_cast<char>(p));
  } else if (p < 0x800) {
    ziel.push_back(static_cast<char>(0xC0 | (p >> 6)));
    ziel.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  } else if (p < 0x10000) {
    ziel.push_back(static_cast<char>(0xE0 | (p >> 12)));
    ziel.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
    ziel.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  } else {
    ziel.push_back(static_cast<char>(0xF0 | (p >> 18)));
    ziel.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3F)));
    ziel.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
    ziel.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  }
}

std::size_t codePunkte(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += dekodiere(text, pos).laenge) ++n;
  return n;
}

std::size_t utf16Einheiten(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePunkt cp = dekodiere(text, pos);
    n += cp.punkt >= 0x10000 ? 2 : 1;
    pos += cp.laenge;
  }
  return n;
}

std::string ersteCodePunkte(std::string_view text, std::size_t n) {
  std::string ergebnis;
  ergebnis.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size() && n > 0; --n) {
    const CodePunkt cp = dekodiere(text, pos);
    if (cp.gueltig) {
      ergebnis.append(text.substr(pos, cp.laenge));
    } else {
      kodiere(0xFFFD, ergebnis);
    }
    pos += cp.laenge;
  }
  return ergebnis;
}

bool istLeerraum(char32_t p) {
  switch (p) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return p >= 0x2000 && p <= 0x200A;
  }
}

std::string_view trimme(std::string_view text) {
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    const CodePunkt cp = dekodiere(text, anfang);
    if (!cp.gueltig || !istLeerraum(cp.punkt)) break;
    anfang += cp.laenge;
  }
  // Walk forward to find the end of the last non-space code point: UTF-8 cannot be
  // decoded backwards safely when invalid bytes are mixed in.
  std::size_t ende = anfang;
  for (std::size_t pos = anfang; pos < text.size();) {
    const CodePunkt cp = dekodiere(text, pos);
    pos += cp.laenge;
    if (!cp.gueltig || !istLeerraum(cp.punkt)) ende = pos;
  }
  return text.substr(anfang, ende - anfang);
}

}  // namespace gemeinsam
