#include "wa/media.h"

#include <gtest/gtest.h>

#include "wa/proto/nachricht.pb.h"

namespace wa {
namespace {

const std::string schluessel(32, '\x07');

TEST(Medien, HinUndZurueck) {
  for (std::size_t laenge : {0u, 1u, 15u, 16u, 17u, 100000u}) {
    std::string klar(laenge, '\0');
    for (std::size_t i = 0; i < laenge; ++i) klar[i] = static_cast<char>(i * 31 + 7);
    auto m = encryptMedia(klar, MediaType::Audio);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->mediaKey.size(), 32u);
    // PKCS#7 always pads, then the 10-byte MAC follows.
    EXPECT_EQ(m->file.size(), (laenge / 16 + 1) * 16 + 10);
    EXPECT_EQ(m->fileSha256, sha256(klar));
    EXPECT_EQ(m->fileEncSha256, sha256(m->file));
    auto zurueck = decryptMedia(m->file, m->mediaKey, m->fileSha256, m->fileEncSha256, MediaType::Audio);
    ASSERT_TRUE(zurueck) << zurueck.error().message;
    EXPECT_EQ(*zurueck, klar);
  }
}

TEST(Medien, FesterSchluesselGibtFesteDatei) {
  auto a = encryptMedia("Sprachnachricht", schluessel, MediaType::Audio);
  auto b = encryptMedia("Sprachnachricht", schluessel, MediaType::Audio);
  auto bild = encryptMedia("Sprachnachricht", schluessel, MediaType::Image);
  ASSERT_TRUE(a && b && bild);
  EXPECT_EQ(a->file, b->file);
  // The info text separates the media types: the same key gives other keys for images.
  EXPECT_NE(a->file, bild->file);
  EXPECT_FALSE(decryptMedia(bild->file, schluessel, bild->fileSha256, bild->fileEncSha256, MediaType::Audio));
}

// error paths

TEST(Medien, JedeVeraenderungWirdErkannt) {
  auto m = encryptMedia(std::string(1000, 'a'), schluessel, MediaType::Audio);
  ASSERT_TRUE(m);
  auto mitNeuemHash = [](std::string datei) { return std::pair{datei, sha256(datei)}; };

  std::string kippeChiffrat = m->file;
  kippeChiffrat[20] ^= 1;
  std::string kippeMac = m->file;
  kippeMac.back() ^= 1;

  struct Fall {
    const char* name;
    std::string datei, encHash, klarHash, key;
    std::string fehler;
  };
  const Fall faelle[] = {
      {"Dateihash falsch", m->file, sha256("anders"), m->fileSha256, m->mediaKey, "media file hash mismatch (fileEncSha256)"},
      {"Datei verändert, Hash alt", kippeChiffrat, m->fileEncSha256, m->fileSha256, m->mediaKey,
       "media file hash mismatch (fileEncSha256)"},
      {"Chiffrat verändert, Hash passend", mitNeuemHash(kippeChiffrat).first, mitNeuemHash(kippeChiffrat).second,
       m->fileSha256, m->mediaKey, "media MAC mismatch"},
      {"MAC verändert, Hash passend", mitNeuemHash(kippeMac).first, mitNeuemHash(kippeMac).second, m->fileSha256,
       m->mediaKey, "media MAC mismatch"},
      {"Klartexthash falsch", m->file, m->fileEncSha256, sha256("anders"), m->mediaKey,
       "media plain hash mismatch (fileSha256)"},
      {"Klartexthash fehlt", m->file, m->fileEncSha256, "", m->mediaKey, "media plain hash mismatch (fileSha256)"},
      {"anderer Schlüssel", m->file, m->fileEncSha256, m->fileSha256, std::string(32, 'x'), "media MAC mismatch"},
      {"Schlüssel zu kurz", m->file, m->fileEncSha256, m->fileSha256, "kurz", "media key must be 32 bytes"},
      {"abgeschnitten", m->file.substr(0, 20), sha256(m->file.substr(0, 20)), m->fileSha256, m->mediaKey,
       "media file is too short"},
      {"ein Block abgeschnitten", m->file.substr(16), sha256(m->file.substr(16)), m->fileSha256, m->mediaKey,
       "media MAC mismatch"},
      {"leer", "", sha256(""), m->fileSha256, m->mediaKey, "media file is too short"},
  };
  for (const auto& f : faelle) {
    auto r = decryptMedia(f.datei, f.key, f.klarHash, f.encHash, MediaType::Audio);
    ASSERT_FALSE(r) << f.name;
    EXPECT_EQ(r.error().message, f.fehler) << f.name;
  }
}

TEST(Proto, PttFehltUnterscheidetSichVonFalsch) {
  proto::AudioMessage ohne;
  ohne.set_seconds(3);
  proto::AudioMessage falsch = ohne;
  falsch.set_ptt(false);

  proto::AudioMessage a, b;
  ASSERT_TRUE(a.ParseFromString(ohne.SerializeAsString()));
  ASSERT_TRUE(b.ParseFromString(falsch.SerializeAsString()));
  EXPECT_FALSE(a.has_ptt());
  EXPECT_TRUE(b.has_ptt());
  EXPECT_FALSE(b.ptt());
  EXPECT_NE(ohne.SerializeAsString(), falsch.SerializeAsString());

  proto::Message leer;
  proto::Message mitLeeremText;
  mitLeeremText.set_conversation("");
  EXPECT_FALSE(leer.has_conversation());
  EXPECT_TRUE(mitLeeremText.has_conversation());
}

}  // namespace
}  // namespace wa
