#include "auge/bild.h"

#include <openssl/evp.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <turbojpeg.h>

#include <climits>
#include <cmath>
#include <memory>

#include "auge/helfer.h"

namespace auge {

namespace {

bool gueltig(const Bild& bild) {
  if (bild.breite <= 0 || bild.hoehe <= 0) return false;
  if (bild.kanaele != 1 && bild.kanaele != 3 && bild.kanaele != 4) return false;
  return bild.pixel.size() == static_cast<std::size_t>(bild.breite) *
                                  static_cast<std::size_t>(bild.hoehe) *
                                  static_cast<std::size_t>(bild.kanaele);
}

// The image as RGB (grey is spread to three channels, the fourth byte of RGBX dropped).
Bild alsRgb(const Bild& bild) {
  if (bild.kanaele == 3) return bild;
  Bild rgb{bild.breite, bild.hoehe, 3, {}};
  const std::size_t punkte = static_cast<std::size_t>(bild.breite) * bild.hoehe;
  rgb.pixel.resize(punkte * 3);
  for (std::size_t i = 0; i < punkte; ++i) {
    for (int k = 0; k < 3; ++k) {
      rgb.pixel[i * 3 + k] =
          bild.kanaele == 1 ? bild.pixel[i] : bild.pixel[i * 4 + static_cast<std::size_t>(k)];
    }
  }
  return rgb;
}

// Grey values by the usual luma weights.
std::vector<std::uint8_t> alsGrau(const Bild& bild) {
  const std::size_t punkte = static_cast<std::size_t>(bild.breite) * bild.hoehe;
  if (bild.kanaele == 1) return bild.pixel;
  std::vector<std::uint8_t> grau(punkte);
  for (std::size_t i = 0; i < punkte; ++i) {
    const std::uint8_t* p = &bild.pixel[i * static_cast<std::size_t>(bild.kanaele)];
    grau[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
  }
  return grau;
}

struct TjFrei {
  void operator()(void* griff) const { tjDestroy(griff); }
};

}  // namespace

Bild verkleinere(Bild bild, int breite) {
  if (!gueltig(bild) || breite <= 0 || bild.breite <= breite) return bild;
  const double hoehe = static_cast<double>(bild.hoehe) * breite / bild.breite;
  const int neueHoehe = static_cast<int>(std::max<std::int64_t>(1, runde(hoehe)));
  Bild rgb = alsRgb(bild);
  Bild klein{breite, neueHoehe, 3, {}};
  klein.pixel.resize(static_cast<std::size_t>(breite) * neueHoehe * 3);
  if (stbir_resize_uint8(rgb.pixel.data(), rgb.breite, rgb.hoehe, 0, klein.pixel.data(), breite,
                         neueHoehe, 0, 3) == 0) {
    return bild;
  }
  return klein;
}

bool istEinfarbig(const Bild& bild) {
  if (!gueltig(bild)) return false;
  const std::vector<std::uint8_t> grau = alsGrau(bild);
  std::uint8_t klein[32 * 32] = {};
  if (stbir_resize_uint8(grau.data(), bild.breite, bild.hoehe, 0, klein, 32, 32, 32, 1) == 0) {
    return false;
  }
  double summe = 0;
  double quadrate = 0;
  for (const std::uint8_t wert : klein) {
    summe += wert;
    quadrate += static_cast<double>(wert) * wert;
  }
  const double m = summe / 1024;
  const double q = quadrate / 1024;
  const double varianz = q - m * m;
  const double spreizung = varianz > 0 ? std::sqrt(varianz) : 0;
  return spreizung < 2.0;
}

std::optional<std::string> jpegBase64(const Bild& bild) {
  if (!gueltig(bild)) return std::nullopt;
  std::unique_ptr<void, TjFrei> griff(tjInitCompress());
  if (!griff) return std::nullopt;
  const int format = bild.kanaele == 1 ? TJPF_GRAY : bild.kanaele == 3 ? TJPF_RGB : TJPF_RGBX;
  const int abtastung = bild.kanaele == 1 ? TJSAMP_GRAY : TJSAMP_420;
  unsigned char* jpeg = nullptr;
  unsigned long groesse = 0;
  const int ergebnis =
      tjCompress2(griff.get(), bild.pixel.data(), bild.breite, 0, bild.hoehe, format, &jpeg,
                  &groesse, abtastung, 70, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> daten(jpeg, tjFree);
  if (ergebnis != 0 || groesse == 0 || groesse > INT_MAX / 4 * 3) return std::nullopt;
  std::string text(4 * ((groesse + 2) / 3), '\0');
  const int laenge = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), daten.get(),
                                     static_cast<int>(groesse));
  text.resize(static_cast<std::size_t>(laenge));
  return text;
}

std::optional<Bild> dekodiere(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return std::nullopt;
  int breite = 0;
  int hoehe = 0;
  int kanaele = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixel(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                            static_cast<int>(bytes.size()), &breite, &hoehe, &kanaele, 3),
      stbi_image_free);
  if (!pixel || breite <= 0 || hoehe <= 0) return std::nullopt;
  Bild bild{breite, hoehe, 3, {}};
  const std::size_t laenge = static_cast<std::size_t>(breite) * hoehe * 3;
  bild.pixel.assign(pixel.get(), pixel.get() + laenge);
  return bild;
}

}  // namespace auge
