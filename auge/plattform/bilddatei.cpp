#include "auge/plattform/bilddatei.h"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <stb/stb_image_resize.h>

namespace auge {

Bild skaliere(const Bild& bild, int breite, int hoehe) {
  breite = std::max(1, breite);
  hoehe = std::max(1, hoehe);
  if (breite == bild.breite && hoehe == bild.hoehe) return bild;
  Bild ziel;
  ziel.breite = breite;
  ziel.hoehe = hoehe;
  ziel.kanaele = bild.kanaele;
  ziel.pixel.resize(static_cast<std::size_t>(breite) * hoehe * bild.kanaele);
  stbir_resize_uint8(bild.pixel.data(), bild.breite, bild.hoehe, 0, ziel.pixel.data(), breite,
                     hoehe, 0, bild.kanaele);
  return ziel;
}

bool schreibeJpeg(const Bild& bild, const std::string& pfad) {
  tjhandle tj = tjInitCompress();
  if (tj == nullptr) return false;
  unsigned char* daten = nullptr;
  unsigned long laenge = 0;
  int format = bild.kanaele == 4 ? TJPF_RGBX : bild.kanaele == 1 ? TJPF_GRAY : TJPF_RGB;
  int ok = tjCompress2(tj, bild.pixel.data(), bild.breite, 0, bild.hoehe, format, &daten,
                       &laenge, bild.kanaele == 1 ? TJSAMP_GRAY : TJSAMP_420, 90, 0);
  tjDestroy(tj);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> halter(daten, tjFree);
  if (ok != 0) return false;
  int fd = ::open(pfad.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t geschrieben = 0;
  while (geschrieben < laenge) {
    ssize_t n = ::write(fd, daten + geschrieben, laenge - geschrieben);
    if (n <= 0) break;
    geschrieben += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return geschrieben == laenge;
}

AufnahmeAntwort aufnahmeAntwort(std::optional<Bild> bild, const AufnahmeKonfig& konfig) {
  AufnahmeAntwort antwort;
  if (bild) {
    bool passt = konfig.breite <= 0 || konfig.hoehe <= 0 ||
                 (konfig.breite == bild->breite && konfig.hoehe == bild->hoehe);
    antwort.bild = passt ? std::move(*bild) : skaliere(*bild, konfig.breite, konfig.hoehe);
  } else {
    antwort.fehler = aufnahmeFehlgeschlagen;
  }
  return antwort;
}

}  // namespace auge
