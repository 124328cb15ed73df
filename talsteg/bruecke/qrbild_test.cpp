// The QR image: a data URL of a 1-bit grey PNG whose size follows the module count, with a
// white quiet zone and the finder pattern where it belongs.
#include "talsteg/bruecke/qrbild.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <qrencode.h>

namespace talsteg {
namespace {

struct Bild {
  png_uint_32 breite = 0, hoehe = 0;
  int tiefe = 0, farbe = 0;
  std::vector<std::vector<unsigned char>> zeilen;  // one byte per pixel (0 or 255)
};

Bild lies(const std::string& png) {
  png_image bild{};
  bild.version = PNG_IMAGE_VERSION;
  Bild b;
  EXPECT_TRUE(png_image_begin_read_from_memory(&bild, png.data(), png.size()));
  b.breite = bild.width;
  b.hoehe = bild.height;
  // The header bytes tell depth and colour type.
  b.tiefe = static_cast<unsigned char>(png[24]);
  b.farbe = static_cast<unsigned char>(png[25]);
  bild.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> pixel(PNG_IMAGE_SIZE(bild));
  EXPECT_TRUE(png_image_finish_read(&bild, nullptr, pixel.data(), 0, nullptr));
  for (png_uint_32 y = 0; y < b.hoehe; ++y) {
    b.zeilen.emplace_back(pixel.begin() + y * b.breite, pixel.begin() + (y + 1) * b.breite);
  }
  return b;
}

TEST(QrBild, DatenUrlEinesEinBitGrauenPng) {
  const std::string code = "2@QWERTYUIOPasdfghjkl1234567890,ZXCVBNMqwertyuiop=,lkjhgfdsa=,1";
  const std::string url = qrBild(code);
  const std::string praefix = "data:image/png;base64,";
  ASSERT_EQ(url.rfind(praefix, 0), 0u);
  const std::string b64 = url.substr(praefix.size());
  std::string png(b64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  ASSERT_GT(n, 0);
  png.resize(static_cast<std::size_t>(n) - (b64.size() - b64.find_last_not_of('=') - 1));
  EXPECT_EQ(png, qrPng(code));

  QRcode* qr = QRcode_encodeString(code.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_NE(qr, nullptr);
  const int module = qr->width;
  QRcode_free(qr);

  const Bild b = lies(png);
  EXPECT_EQ(b.tiefe, 1);
  EXPECT_EQ(b.farbe, 0);  // grey
  EXPECT_EQ(b.breite, static_cast<png_uint_32>(8 * (module + 8)));
  EXPECT_EQ(b.hoehe, b.breite);
  // Quiet zone white, the top-left finder's corner module black (8x8 pixels).
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < static_cast<int>(b.breite); ++x) ASSERT_EQ(b.zeilen[y][x], 255) << x << "," << y;
  }
  for (int y = 32; y < 40; ++y) {
    for (int x = 32; x < 40; ++x) EXPECT_EQ(b.zeilen[y][x], 0);
  }
  EXPECT_EQ(b.zeilen[32][31], 255);
}

TEST(QrBild, KleinsteVersionUndNichtKodierbar) {
  // "Hallo" fits version 1 (21 modules): 8 * (21 + 8) pixels.
  EXPECT_EQ(lies(qrPng("Hallo")).breite, 8u * 29u);
  EXPECT_EQ(qrBild(""), "");
  EXPECT_EQ(qrBild(std::string(5000, 'x')), "");  // more than a QR code holds
}

}  // namespace
}  // namespace talsteg
