// UTF-8 helpers shared by the suite: decoding with the "one bad byte is one U+FFFD" rule,
// code-point and UTF-16 counting, cutting, and trimming Unicode white space.
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gemeinsam {

// One decoded step: the code point and how many bytes it took. An invalid or truncated
// sequence, a surrogate or an overlong form yields gueltig == false, punkt U+FFFD and laenge 1.
struct CodePunkt {
  char32_t punkt;
  std::size_t laenge;
  bool gueltig;
};

// REQUIRES: pos < text.size().
CodePunkt dekodiere(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a valid code point.
void kodiere(char32_t punkt, std::string& ziel);

// Number of code points; an invalid byte counts as one.
std::size_t codePunkte(std::string_view text);

// Number of UTF-16 code units; an invalid byte counts as one (as U+FFFD would).
std::size_t utf16Einheiten(std::string_view text);

// The first n code points, with every invalid byte replaced by U+FFFD.
std::string ersteCodePunkte(std::string_view text, std::size_t n);

// True for the characters Unicode calls white space (the set Go's unicode.IsSpace knows).
bool istLeerraum(char32_t punkt);

// The text without Unicode white space at both ends; the inside stays byte for byte.
std::string_view trimme(std::string_view text);

}  // namespace gemeinsam
