// The pixels of a "foto" reply, for tests that look at what auge captured.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace auge::test {

struct Rgb {
  int breite = 0;
  int hoehe = 0;
  std::vector<unsigned char> pixel;  // three bytes a pixel, row by row
  const unsigned char* at(int x, int y) const {
    return &pixel[(static_cast<std::size_t>(y) * breite + x) * 3];
  }
};

// The bytes of a Base64 text; empty when it is none.
std::vector<unsigned char> ausBase64(const std::string& base64);

// Decodes a Base64 JPEG; an empty picture when it is none.
Rgb dekodiere(const std::string& base64);

}  // namespace auge::test
