// Media encryption and decryption with OpenSSL: HKDF through EVP_PKEY_derive, AES-256-CBC
// through EVP_Cipher*, HMAC-SHA256 and SHA-256 through EVP_MAC and EVP_Digest.
#include "wa/media.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>

namespace wa {

namespace {

constexpr std::size_t macLaenge = 10;
constexpr std::size_t schluesselLaenge = 32;

struct Schluessel {
  std::array<unsigned char, 16> iv;
  std::array<unsigned char, 32> chiffre;
  std::array<unsigned char, 32> mac;
};

template <class T, void (*Frei)(T*)>
struct Freigeber {
  void operator()(T* p) const { Frei(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freigeber<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Freigeber<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Freigeber<EVP_MAC, EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Freigeber<EVP_MAC_CTX, EVP_MAC_CTX_free>>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Result<Schluessel> ableiten(std::string_view mediaKey, MediaType type) {
  if (mediaKey.size() != schluesselLaenge) return fail("media key must be 32 bytes");
  PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  auto info = mediaInfo(type);
  std::array<unsigned char, 112> aus{};
  std::size_t laenge = aus.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(mediaKey), static_cast<int>(mediaKey.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), static_cast<int>(info.size())) <= 0 ||
      EVP_PKEY_derive(ctx.get(), aus.data(), &laenge) <= 0 || laenge != aus.size())
    return fail("media key derivation failed");
  Schluessel s{};
  std::copy_n(aus.begin(), 16, s.iv.begin());
  std::copy_n(aus.begin() + 16, 32, s.chiffre.begin());
  std::copy_n(aus.begin() + 48, 32, s.mac.begin());
  OPENSSL_cleanse(aus.data(), aus.size());
  return s;
}

// HMAC-SHA256(key, iv || daten), all 32 bytes.
Result<std::string> hmac(const Schluessel& s, std::string_view daten) {
  Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return fail("HMAC is not available");
  MacCtx ctx(EVP_MAC_CTX_new(mac.get()));
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  std::string aus(32, '\0');
  std::size_t laenge = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), s.mac.data(), s.mac.size(), params) <= 0 ||
      EVP_MAC_update(ctx.get(), s.iv.data(), s.iv.size()) <= 0 ||
      EVP_MAC_update(ctx.get(), bytes(daten), daten.size()) <= 0 ||
      EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char*>(aus.data()), &laenge, aus.size()) <= 0 ||
      laenge != aus.size())
    return fail("HMAC computation failed");
  return aus;
}

Result<std::string> aes(const Schluessel& s, std::string_view ein, bool verschluesseln) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, s.chiffre.data(), s.iv.data(),
                                verschluesseln ? 1 : 0) <= 0)
    return fail("cipher setup failed");
  std::string aus(ein.size() + 16, '\0');
  int n = 0;
  int rest = 0;
  auto* ziel = reinterpret_cast<unsigned char*>(aus.data());
  if (EVP_CipherUpdate(ctx.get(), ziel, &n, bytes(ein), static_cast<int>(ein.size())) <= 0 ||
      EVP_CipherFinal_ex(ctx.get(), ziel + n, &rest) <= 0)
    return fail(verschluesseln ? "media encryption failed" : "media decryption failed: bad padding");
  aus.resize(static_cast<std::size_t>(n + rest));
  return aus;
}

}  // namespace

std::string_view mediaInfo(MediaType type) {
  switch (type) {
    case MediaType::Image: return "WhatsApp Image Keys";
    case MediaType::Video: return "WhatsApp Video Keys";
    case MediaType::Audio: return "WhatsApp Audio Keys";
    case MediaType::Document: return "WhatsApp Document Keys";
  }
  return "";
}

std::string sha256(std::string_view daten) {
  std::string aus(32, '\0');
  unsigned int laenge = 0;
  EVP_Digest(daten.data(), daten.size(), reinterpret_cast<unsigned char*>(aus.data()), &laenge, EVP_sha256(), nullptr);
  return aus;
}

Result<EncryptedMedia> encryptMedia(std::string_view plain, MediaType type) {
  std::string schluessel(schluesselLaenge, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(schluessel.data()), static_cast<int>(schluessel.size())) != 1)
    return fail("no random bytes for the media key");
  return encryptMedia(plain, schluessel, type);
}

Result<EncryptedMedia> encryptMedia(std::string_view plain, std::string_view mediaKey, MediaType type) {
  auto s = ableiten(mediaKey, type);
  if (!s) return std::unexpected(s.error());
  auto chiffrat = aes(*s, plain, true);
  if (!chiffrat) return std::unexpected(chiffrat.error());
  auto mac = hmac(*s, *chiffrat);
  if (!mac) return std::unexpected(mac.error());
  EncryptedMedia m;
  m.file = std::move(*chiffrat);
  m.file.append(mac->data(), macLaenge);
  m.mediaKey = std::string(mediaKey);
  m.fileSha256 = sha256(plain);
  m.fileEncSha256 = sha256(m.file);
  return m;
}

Result<std::string> decryptMedia(std::string_view file, std::string_view mediaKey, std::string_view fileSha256,
                                 std::string_view fileEncSha256, MediaType type) {
  if (file.size() < macLaenge + 16) return fail("media file is too short");
  if (fileEncSha256.size() != 32 || sha256(file) != fileEncSha256)
    return fail("media file hash mismatch (fileEncSha256)");
  auto s = ableiten(mediaKey, type);
  if (!s) return std::unexpected(s.error());
  auto chiffrat = file.substr(0, file.size() - macLaenge);
  auto mac = hmac(*s, chiffrat);
  if (!mac) return std::unexpected(mac.error());
  if (CRYPTO_memcmp(mac->data(), file.data() + chiffrat.size(), macLaenge) != 0) return fail("media MAC mismatch");
  auto klar = aes(*s, chiffrat, false);
  if (!klar) return std::unexpected(klar.error());
  if (fileSha256.size() != 32 || sha256(*klar) != fileSha256) return fail("media plain hash mismatch (fileSha256)");
  return klar;
}

}  // namespace wa
