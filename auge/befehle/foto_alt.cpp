// `fotoAlt`: capture through the command-line tool into a temporary file that is always
// removed again.
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "auge/befehle/aufnahme.h"
#include "auge/bild.h"

namespace auge {

namespace {

// A random (version 4) UUID in its canonical upper-case text form.
std::optional<std::string> neueUuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[bytes[i] >> 4]);
    text.push_back(hex[bytes[i] & 0x0F]);
  }
  return text;
}

// Removes the file when it goes out of scope, whatever happened in between.
struct Wegwerfdatei {
  std::string pfad;
  ~Wegwerfdatei() { ::unlink(pfad.c_str()); }
};

std::string liesGanz(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  if (!datei) return {};
  return std::string(std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>());
}

}  // namespace

Aufnahme fotoAlt(Kontext& kontext, std::uint32_t nummer) {
  if (!kontext.tmpOrdner) return std::unexpected("foto");
  const std::optional<std::string> uuid = neueUuid();
  if (!uuid) return std::unexpected("foto");
  Wegwerfdatei datei{*kontext.tmpOrdner + "/auge-" + *uuid + ".jpg"};

  // Owner-only, and never through a link someone placed at that name.
  const int fd = ::open(datei.pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd >= 0) ::close(fd);

  if (!kontext.plattform.werkzeugAufnahme(nummer, datei.pfad)) return std::unexpected("foto");
  const std::string bytes = liesGanz(datei.pfad);
  if (bytes.empty()) return std::unexpected("recht_fehlt");
  std::optional<Bild> bild = dekodiere(bytes);
  if (!bild) return std::unexpected("foto");
  return std::move(*bild);
}

}  // namespace auge
