// The command line of `ocr`: PATH PAGES [LANGUAGES], and the item rules for page numbers and
// language tags. Pure functions; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

struct Aufruf {
  std::string pfad;
  std::vector<long long> seiten;     // as listed, repeats and invalid numbers included
  std::vector<std::string> sprachen;  // language tags, in order of preference
};

// Splits at every "," without trimming; "" gives one empty item.
std::vector<std::string> teile(std::string_view text);

// The leading decimal integer of an item: leading white space and one sign are allowed, text
// after the digits is ignored, no digits give 0. Numbers beyond the range saturate.
long long fuehrendeZahl(std::string_view item);

// The call from argv without the program name; nullopt when fewer than two arguments are given.
std::optional<Aufruf> leseAufruf(const std::vector<std::string>& argumente);

}  // namespace ocr
