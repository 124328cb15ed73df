#include "auge/test/jpegbild.h"

#include <openssl/evp.h>
#include <turbojpeg.h>

namespace auge::test {

std::vector<unsigned char> ausBase64(const std::string& base64) {
  std::vector<unsigned char> roh(base64.size());
  const int n = EVP_DecodeBlock(roh.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                static_cast<int>(base64.size()));
  roh.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return roh;
}

Rgb dekodiere(const std::string& base64) {
  Rgb bild;
  std::vector<unsigned char> jpeg = ausBase64(base64);
  const auto n = jpeg.size();
  if (n == 0) return bild;
  tjhandle tj = tjInitDecompress();
  int sub = 0;
  int farbraum = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), n, &bild.breite,
                          &bild.hoehe, &sub, &farbraum) == 0) {
    bild.pixel.resize(static_cast<std::size_t>(bild.breite) * bild.hoehe * 3);
    tjDecompress2(tj, jpeg.data(), n, bild.pixel.data(), bild.breite,
                  0, bild.hoehe, TJPF_RGB, 0);
  }
  tjDestroy(tj);
  return bild;
}

}  // namespace auge::test
