// The guard. The token is compared with OpenSSL's constant-time routine after the length test,
// so the time of a refusal does not tell how many leading bytes were right.
#include "talsteg/api/wache.h"

#include <openssl/crypto.h>

namespace talsteg {

bool erlaubt(const Anfrage& anfrage, std::string_view host, std::string_view token) {
  // Only the exact bound address passes: a page on another name that resolves to 127.0.0.1
  // (DNS rebinding) sends its own name in Host.
  const auto hostKopf = kopf(anfrage, "Host");
  if (!hostKopf || *hostKopf != host) return false;
  // Browsers send Origin with cross-origin requests; the parent application never does. Every
  // Origin field counts: an empty first one must not hide a foreign second one.
  for (const auto& [name, wert] : anfrage.koepfe) {
    if (gleichOhneFall(name, "Origin") && !wert.empty()) return false;
  }
  const auto zugang = kopf(anfrage, "Authorization");
  if (!zugang || zugang->size() < 7 || zugang->substr(0, 7) != "Bearer ") return false;
  const std::string_view rest = zugang->substr(7);
  if (rest.size() != token.size()) return false;
  return CRYPTO_memcmp(rest.data(), token.data(), token.size()) == 0;
}

Handler bewacht(const std::string& host, const std::string& token, std::string methode,
                Handler handler) {
  return [&host, &token, methode = std::move(methode),
          handler = std::move(handler)](Anfrage& anfrage) -> Antwort {
    // A refused request is answered at once and its connection ends: its body is not read.
    auto abgewiesen = [](Antwort antwort) {
      antwort.schliessen = true;
      return antwort;
    };
    if (!erlaubt(anfrage, host, token)) return abgewiesen(fehler(403, "schluessel", "Kein Zugriff."));
    if (anfrage.methode != methode) return abgewiesen(fehler(405, "methode", "Methode nicht erlaubt."));
    return handler(anfrage);
  };
}

}  // namespace talsteg
