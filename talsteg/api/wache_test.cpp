// The guard's decisions that the black-box table cannot reach: repeated fields and the order
// of the two tests.
#include "talsteg/api/wache.h"

#include <gtest/gtest.h>

namespace talsteg {
namespace {

const std::string kHost = "127.0.0.1:4711";
const std::string kToken(32, 'k');

Anfrage mit(std::vector<std::pair<std::string, std::string>> koepfe, std::string methode = "GET") {
  Anfrage a;
  a.methode = std::move(methode);
  a.koepfe = std::move(koepfe);
  return a;
}

TEST(Erlaubt, NurDerErsteWertEinesFeldesZaehlt) {
  EXPECT_TRUE(erlaubt(mit({{"host", kHost}, {"AUTHORIZATION", "Bearer " + kToken}}), kHost, kToken));
  EXPECT_FALSE(erlaubt(mit({{"Host", kHost}, {"Authorization", "Bearer x"}, {"Authorization", "Bearer " + kToken}}),
                       kHost, kToken));
  EXPECT_FALSE(erlaubt(mit({{"Host", kHost}, {"Authorization", "Bearer " + kToken}, {"origin", "x"}}), kHost, kToken));
  EXPECT_FALSE(erlaubt(mit({{"Authorization", "Bearer " + kToken}}), kHost, kToken));
  // A token holding a NUL byte is compared byte for byte as well.
  const std::string mitNull = std::string(16, 'a') + '\0' + std::string(15, 'b');
  EXPECT_TRUE(erlaubt(mit({{"Host", kHost}, {"Authorization", "Bearer " + mitNull}}), kHost, mitNull));
  EXPECT_FALSE(erlaubt(mit({{"Host", kHost}, {"Authorization", "Bearer " + std::string(16, 'a')}}), kHost, mitNull));
}

TEST(Erlaubt, JedesOriginFeldZaehlt) {
  const auto mitHerkunft = [](std::vector<std::pair<std::string, std::string>> herkunft) {
    std::vector<std::pair<std::string, std::string>> koepfe = {{"Host", kHost}, {"Authorization", "Bearer " + kToken}};
    koepfe.insert(koepfe.end(), herkunft.begin(), herkunft.end());
    return mit(std::move(koepfe));
  };
  struct Fall {
    std::vector<std::pair<std::string, std::string>> herkunft;
    bool erlaubt;
  };
  const std::vector<Fall> faelle = {
      {{{"Origin", ""}}, true},
      {{{"Origin", ""}, {"origin", ""}}, true},
      {{{"Origin", ""}, {"Origin", "http://evil.example"}}, false},
      {{{"Origin", ""}, {"ORIGIN", "null"}}, false},
      {{{"Origin", "http://evil.example"}, {"Origin", ""}}, false},
  };
  for (const auto& fall : faelle) {
    EXPECT_EQ(erlaubt(mitHerkunft(fall.herkunft), kHost, kToken), fall.erlaubt)
        << ::testing::PrintToString(fall.herkunft);
  }
}

TEST(Bewacht, ErstDerSchluesselDannDieMethodeDannDerHandler) {
  int gerufen = 0;
  const Handler h = bewacht(kHost, kToken, "POST", [&](Anfrage&) {
    ++gerufen;
    return antworte(200, gemeinsam::Json::object());
  });
  Anfrage ohne = mit({{"Host", kHost}}, "GET");
  EXPECT_EQ(h(ohne).status, 403);
  Anfrage falsch = mit({{"Host", kHost}, {"Authorization", "Bearer " + kToken}}, "GET");
  EXPECT_EQ(h(falsch).status, 405);
  EXPECT_EQ(gerufen, 0);
  Anfrage richtig = mit({{"Host", kHost}, {"Authorization", "Bearer " + kToken}}, "POST");
  const Antwort gut = h(richtig);
  EXPECT_EQ(gut.status, 200);
  EXPECT_EQ(gerufen, 1);
  // A refusal ends the connection without its body being read; a reply of the handler does not.
  EXPECT_TRUE(h(ohne).schliessen);
  EXPECT_TRUE(h(falsch).schliessen);
  EXPECT_FALSE(gut.schliessen);
}

}  // namespace
}  // namespace talsteg
