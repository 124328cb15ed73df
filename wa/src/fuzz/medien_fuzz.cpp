// libFuzzer target over media decryption with its hash and MAC checks, and the media url rule.
// The input is a 32-byte media key and a file; the file is decrypted once with hashes taken
// from the input (the hash checks), once with hashes that match it (so the MAC check and the
// decryption run), and the key encrypts the rest and must decrypt it back unchanged. A url made
// of the input must never give a request target with a byte that could split a request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "herunterladen.h"
#include "wa/media.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace wa;
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
  if (eingabe.size() < 32) return 0;
  const std::string_view schluessel = eingabe.substr(0, 32);
  const std::string_view datei = eingabe.substr(32);

  // Hashes from the input: the checks refuse nearly everything, and must not crash doing so.
  const std::string_view hashes = datei.substr(0, std::min<std::size_t>(64, datei.size()));
  (void)decryptMedia(datei, schluessel, hashes.substr(0, std::min<std::size_t>(32, hashes.size())),
                     hashes.substr(std::min<std::size_t>(32, hashes.size())), MediaType::Audio);

  // Hashes that match the file: the MAC is checked; a wrong one is an error, never bytes.
  auto geprueft = decryptMedia(datei, schluessel, sha256(""), sha256(datei), MediaType::Audio);
  if (geprueft && !geprueft->empty()) std::abort();  // the plain hash was that of ""

  // Round trip: what the key encrypts decrypts back unchanged.
  auto verschluesselt = encryptMedia(datei, schluessel, MediaType::Audio);
  if (!verschluesselt) std::abort();
  auto zurueck = decryptMedia(verschluesselt->file, schluessel, verschluesselt->fileSha256,
                              verschluesselt->fileEncSha256, MediaType::Audio);
  if (!zurueck || *zurueck != datei) std::abort();

  // The url rule: an accepted target carries no byte that could end or split a request line.
  auto pfad = intern::medienPfad("http://127.0.0.1:4000" + std::string(datei), "127.0.0.1:4000");
  if (pfad) {
    for (unsigned char c : *pfad) {
      if (c <= 0x20 || c >= 0x7f || c == '#') std::abort();
    }
  }
  return 0;
}
