// The error value of the ocr program's modules: a short text that says what failed.
// Plain record; any thread may use it.
#pragma once

#include <string>

namespace ocr {

struct Fehler {
  std::string text;
};

}  // namespace ocr
