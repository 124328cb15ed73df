// libFuzzer target: the command line of ocr from arbitrary bytes. The input is split into
// arguments at NUL bytes; parsing must never crash, overflow or read out of bounds, and every
// page number it yields must be the leading integer of its item.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ocr/argumente.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  std::vector<std::string> argumente(1);
  for (std::size_t i = 0; i < laenge; ++i) {
    if (daten[i] == 0) {
      argumente.emplace_back();
    } else {
      argumente.back().push_back(static_cast<char>(daten[i]));
    }
  }
  const auto aufruf = ocr::leseAufruf(argumente);
  if (aufruf && argumente.size() >= 2) {
    const auto items = ocr::teile(argumente[1]);
    if (items.size() != aufruf->seiten.size()) __builtin_trap();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (ocr::fuehrendeZahl(items[i]) != aufruf->seiten[i]) __builtin_trap();
    }
  }
  return 0;
}
