// qrBild with libqrencode, libpng and OpenSSL's Base64.
#include "talsteg/bruecke/qrbild.h"

#include <openssl/evp.h>
#include <png.h>
#include <qrencode.h>

#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

namespace talsteg {

namespace {

constexpr int kPunkte = 8;  // pixels per module
constexpr int kRand = 4;    // quiet zone in modules

struct QrLoescher {
  void operator()(QRcode* qr) const { QRcode_free(qr); }
};

void schreibeIn(png_structp png, png_bytep daten, png_size_t laenge) {
  auto* ziel = static_cast<std::string*>(png_get_io_ptr(png));
  ziel->append(reinterpret_cast<const char*>(daten), laenge);
}

void leer(png_structp) {}

// Writes the rows into `ziel`. Only plain data lives in this frame, because libpng reports
// errors by longjmp.
bool schreibePng(const std::vector<unsigned char>& bild, int seite, std::string* ziel) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, ziel, schreibeIn, leer);
  png_set_IHDR(png, info, static_cast<png_uint_32>(seite), static_cast<png_uint_32>(seite), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t zeilenBytes = (static_cast<std::size_t>(seite) + 7) / 8;
  for (int y = 0; y < seite; ++y) {
    png_write_row(png, const_cast<png_bytep>(bild.data() + static_cast<std::size_t>(y) * zeilenBytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string qrPng(std::string_view code) {
  const std::string text(code);
  if (text.empty()) return {};
  // Version 0 lets the encoder pick the smallest symbol that holds the text, splitting it into
  // the densest modes; a text with a NUL byte is encoded as plain bytes.
  std::unique_ptr<QRcode, QrLoescher> qr(
      text.find('\0') == std::string::npos
          ? QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
          : QRcode_encodeData(static_cast<int>(text.size()),
                              reinterpret_cast<const unsigned char*>(text.data()), 0,
                              QR_ECLEVEL_M));
  if (!qr) return {};
  const int module = qr->width;
  const int seite = kPunkte * (module + 2 * kRand);
  const std::size_t zeilenBytes = (static_cast<std::size_t>(seite) + 7) / 8;
  // 1 bit per pixel, most significant bit first; 1 is white, 0 is black.
  std::vector<unsigned char> bild(zeilenBytes * static_cast<std::size_t>(seite), 0xff);
  for (int my = 0; my < module; ++my) {
    for (int mx = 0; mx < module; ++mx) {
      if ((qr->data[my * module + mx] & 1) == 0) continue;
      for (int dy = 0; dy < kPunkte; ++dy) {
        const int y = (my + kRand) * kPunkte + dy;
        for (int dx = 0; dx < kPunkte; ++dx) {
          const int x = (mx + kRand) * kPunkte + dx;
          bild[static_cast<std::size_t>(y) * zeilenBytes + static_cast<std::size_t>(x / 8)] &=
              static_cast<unsigned char>(~(0x80u >> (x % 8)));
        }
      }
    }
  }
  std::string png;
  if (!schreibePng(bild, seite, &png)) return {};
  return png;
}

std::string qrBild(std::string_view code) {
  const std::string png = qrPng(code);
  if (png.empty()) return {};
  std::string base64(4 * ((png.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                reinterpret_cast<const unsigned char*>(png.data()),
                                static_cast<int>(png.size()));
  base64.resize(static_cast<std::size_t>(n));
  return "data:image/png;base64," + base64;
}

}  // namespace talsteg
