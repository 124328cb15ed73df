// The read loop of `auge`: waits for input, reads it in chunks, frames lines, answers each
// line with one reply line in order, and ends on silence, end of input or an input overflow.
// Owned by main; runs on the one command thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "auge/kontext.h"

namespace auge {

inline constexpr std::size_t leseBlock = 65536;
inline constexpr std::size_t maxPuffer = 1048576;
inline constexpr std::chrono::milliseconds stilleGrenze{120000};

class Leseschleife {
 public:
  // `stille` is how long the loop waits for input before it ends; main keeps the default.
  Leseschleife(Kontext& kontext, int eingabe, int ausgabe,
               std::chrono::milliseconds stille = stilleGrenze);

  // Runs until the input ends, stays silent for `stille`, fails, or more than `maxPuffer`
  // bytes are pending without a line feed.
  void lauf();

 private:
  // Writes one reply and its line feed in full.
  void schreibe(const std::string& antwort);

  Kontext& kontext_;
  int eingabe_;
  int ausgabe_;
  std::chrono::milliseconds stille_;
  std::string puffer_;
};

}  // namespace auge
