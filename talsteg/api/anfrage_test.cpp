// The request helpers: zahl, zahl64, leseJSON and leseJSONWert, the reply form, path cleaning
// and the query string.
#include "talsteg/api/anfrage.h"

#include <gtest/gtest.h>

#include <limits>

#include "talsteg/api/pfad.h"

namespace talsteg {
namespace {

Anfrage mitParameter(std::string name, std::string wert) {
  Anfrage a;
  a.parameter.emplace_back(std::move(name), std::move(wert));
  return a;
}

// A request whose body reader hands out at most what is asked for and counts the asking.
struct KoerperAnfrage {
  Anfrage anfrage;
  std::string koerper;
  int gelesen = 0;
  std::size_t verlangt = 0;

  KoerperAnfrage(std::string art, std::string inhalt) : koerper(std::move(inhalt)) {
    if (!art.empty()) anfrage.koepfe.emplace_back("content-type", std::move(art));
    anfrage.leseKoerper = [this](std::size_t hoechstens) -> std::expected<std::string, std::string> {
      ++gelesen;
      verlangt = hoechstens;
      return koerper.substr(0, hoechstens);
    };
  }
};

TEST(Zahl, TabelleDerWerte) {
  struct Fall {
    std::optional<std::string> wert;
    std::int64_t erwartet;
  };
  const std::vector<Fall> faelle = {
      {std::nullopt, 50}, {"0", 50}, {"-3", 50}, {"abc", 50}, {"", 50}, {"+5", 5},
      {"7", 7}, {"500", 200}, {"200", 200}, {" 5", 50}, {"5 ", 50}, {"0x10", 50}, {"1e3", 50},
      {"+", 50}, {"99999999999999999999", 50}, {"007", 7},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.wert.value_or("(fehlt)"));
    Anfrage a = fall.wert ? mitParameter("limit", *fall.wert) : Anfrage{};
    EXPECT_EQ(zahl(a, "limit", 50, 200), fall.erwartet);
  }
  // The first value of a repeated parameter counts.
  Anfrage doppelt = mitParameter("limit", "3");
  doppelt.parameter.emplace_back("limit", "9");
  EXPECT_EQ(zahl(doppelt, "limit", 50, 200), 3);
}

TEST(Zahl64, GrenzenUndFehlformen) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::pair<std::string, std::int64_t>> faelle = {
      {"0", 0}, {"-5", -5}, {"+1700000000000", 1700000000000}, {"x", 0}, {"", 0},
      {"9223372036854775807", max}, {"9223372036854775808", max}, {"-9223372036854775808", min},
      {"-99999999999999999999", min},
  };
  for (const auto& [wert, erwartet] : faelle) {
    EXPECT_EQ(zahl64(mitParameter("vor", wert), "vor"), erwartet) << wert;
  }
  EXPECT_EQ(zahl64(Anfrage{}, "vor"), 0);
}

TEST(Antwort, HuelleUndZeilenende) {
  const Antwort f = fehler(403, "schluessel", "Kein Zugriff.");
  EXPECT_EQ(f.status, 403);
  EXPECT_EQ(f.koerper, "{\"code\":\"schluessel\",\"ok\":false,\"text\":\"Kein Zugriff.\"}\n");
  const Antwort a = antworte(200, gemeinsam::Json{{"text", "<a&b>"}});
  EXPECT_EQ(a.koerper, "{\"text\":\"\\u003ca\\u0026b\\u003e\"}\n");
}

TEST(LeseJSON, FelderOhneRuecksichtAufGrossschreibung) {
  for (const std::string koerper : {R"({"chat":"a@s.whatsapp.net","text":"Hallo"})",
                                    R"({"CHAT":"a@s.whatsapp.net","Text":"Hallo"})",
                                    R"({"cHaT":"a@s.whatsapp.net","text":"Hallo","neu":[1,{}]} rest)"}) {
    KoerperAnfrage k("application/json; charset=utf-8", koerper);
    std::string chat, text;
    EXPECT_EQ(leseJSON(k.anfrage, {{"chat", &chat}, {"text", &text}}), std::nullopt) << koerper;
    EXPECT_EQ(chat, "a@s.whatsapp.net");
    EXPECT_EQ(text, "Hallo");
  }
}

TEST(LeseJSON, NullLaesstFelderUndDatenDanachZaehlenNicht) {
  KoerperAnfrage k("application/json", R"({"chat":null,"text":"x"}{"chat":"zweiter"})");
  std::string chat = "vorher", text;
  EXPECT_EQ(leseJSON(k.anfrage, {{"chat", &chat}, {"text", &text}}), std::nullopt);
  EXPECT_EQ(chat, "vorher");
  EXPECT_EQ(text, "x");
  KoerperAnfrage nur("application/json", "null");
  EXPECT_EQ(leseJSON(nur.anfrage, {{"chat", &chat}}), std::nullopt);
}

// --- error paths ---

TEST(LeseJSON, FalscherInhaltstypLiestDenKoerperNicht) {
  for (const std::string art : {"", "text/plain", "APPLICATION/JSON", " application/json", "application/jso"}) {
    KoerperAnfrage k(art, R"({"chat":"x"})");
    std::string chat;
    EXPECT_EQ(leseJSON(k.anfrage, {{"chat", &chat}}), "JSON erforderlich") << art;
    EXPECT_EQ(k.gelesen, 0);
    EXPECT_EQ(chat, "");
  }
}

TEST(LeseJSON, HoechstensVierundsechzigKiBWerdenGelesen) {
  // A string value of 70000 bytes: complete only after byte 65536.
  const std::string lang = "{\"text\":\"" + std::string(70000 - 11, 'a') + "\"}";
  ASSERT_EQ(lang.size(), 70000u);
  KoerperAnfrage k("application/json", lang);
  std::string text;
  EXPECT_TRUE(leseJSON(k.anfrage, {{"text", &text}}).has_value());
  EXPECT_EQ(k.verlangt, 65536u);
  EXPECT_EQ(text, "");
  // A value that ends within the limit decodes, whatever comes after it.
  const std::string kurz = "{\"text\":\"b\"}" + std::string(70000, ' ') + "kaputt";
  KoerperAnfrage k2("application/json", kurz);
  EXPECT_EQ(leseJSON(k2.anfrage, {{"text", &text}}), std::nullopt);
  EXPECT_EQ(text, "b");
}

TEST(LeseJSON, FalscheTypenUndKaputteWerteSindFehler) {
  for (const std::string& koerper : std::vector<std::string>{R"({"text":5})", R"({"text":true})", R"({"text":["a"]})",
                                    R"({"text":{}})", R"(["text"])", R"("text")", "", "{", "{\"text\":\"a\"",
                                    "nul", std::string(20000, '[') + std::string(20000, ']')}) {
    KoerperAnfrage k("application/json", koerper);
    std::string text = "vorher";
    const auto f = leseJSON(k.anfrage, {{"text", &text}});
    EXPECT_TRUE(f.has_value()) << koerper.substr(0, 40);
    if (f) {
      EXPECT_FALSE(f->empty());
    }
  }
}

TEST(LeseJSON, UngueltigesUtf8WirdErsetzt) {
  KoerperAnfrage k("application/json", "{\"text\":\"a\xff" "b\"}");
  std::string text;
  EXPECT_EQ(leseJSON(k.anfrage, {{"text", &text}}), std::nullopt);
  EXPECT_EQ(text, "a\xEF\xBF\xBD" "b");
}

TEST(LeseJSONWert, ErsterWertJederArt) {
  KoerperAnfrage k("application/json", R"([1,"zwei",{"drei":3}] [4])");
  const auto wert = leseJSONWert(k.anfrage);
  ASSERT_TRUE(wert.has_value()) << wert.error();
  EXPECT_EQ(gemeinsam::jsonText(*wert), R"([1,"zwei",{"drei":3}])");
  // A second call gets the same body from the reader (it caches), not a new read.
  KoerperAnfrage text("text/plain", "1");
  EXPECT_EQ(leseJSONWert(text.anfrage).error(), "JSON erforderlich");
}

TEST(Pfad, KanonischeFormen) {
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"/status", "/status"}, {"//status", "/status"}, {"/a/../status", "/status"},
      {"/status/.", "/status"}, {"/status/", "/status/"}, {"/../status", "/status"},
      {"", "/"}, {"/", "/"}, {"status", "/status"}, {"/a/b/../../c/./d/", "/c/d/"},
      {"/selbst//senden", "/selbst/senden"}, {"/..", "/"}, {"/.", "/"},
  };
  for (const auto& [roh, kanon] : faelle) EXPECT_EQ(kanonischerPfad(roh), kanon) << roh;
}

TEST(Pfad, QueryWieUeblichZerlegt) {
  const auto paare = leseQuery("chat=49%40s.whatsapp.net&q=a+b&leer=&ohne&x=%zz&y=1;2&chat=zwei&&");
  const std::vector<std::pair<std::string, std::string>> erwartet = {
      {"chat", "49@s.whatsapp.net"}, {"q", "a b"}, {"leer", ""}, {"ohne", ""}, {"chat", "zwei"}};
  EXPECT_EQ(paare, erwartet);
  EXPECT_EQ(entschluessele("%", false), std::nullopt);
  EXPECT_EQ(entschluessele("a%2", false), std::nullopt);
  EXPECT_EQ(entschluessele("a+%2Fb", false), "a+/b");
  EXPECT_EQ(maskierePfad("/a b/ü"), "/a%20b/%C3%BC");
}

}  // namespace
}  // namespace talsteg
