#include "wa/dienst/zufall.h"

#include <exception>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace wa::dienst {

std::string zufallBytes(std::size_t anzahl) {
  std::string ergebnis(anzahl, '\0');
  if (anzahl > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(ergebnis.data()), static_cast<int>(anzahl)) != 1) {
    // Without a working random generator no identifier the service makes can be trusted.
    std::terminate();
  }
  return ergebnis;
}

std::string zufallHex(std::size_t bytes) {
  static constexpr char ziffern[] = "0123456789ABCDEF";
  std::string ergebnis;
  for (unsigned char byte : zufallBytes(bytes)) {
    ergebnis.push_back(ziffern[byte >> 4]);
    ergebnis.push_back(ziffern[byte & 0xf]);
  }
  return ergebnis;
}

std::string base64(const std::string& bytes) {
  std::string ergebnis(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int laenge = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ergebnis.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  ergebnis.resize(static_cast<std::size_t>(laenge));
  return ergebnis;
}

}  // namespace wa::dienst
