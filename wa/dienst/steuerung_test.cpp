// The control protocol without a service: line reading, replies, id echo and the field rules
// of every command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wa/dienst/steuerung.h"

namespace wa::dienst {
namespace {

// Runs a line against an executor that accepts everything and remembers the command.
struct Aufzeichner {
  std::optional<Befehl> zuletzt;
  Json antwort(std::string_view zeile) {
    zuletzt.reset();
    return Json::parse(bearbeiteZeile(zeile, [this](const Befehl& befehl) {
      zuletzt = befehl;
      return std::expected<Json, Fehler>(Json{{"x", 1}});
    }));
  }
};

TEST(Steuerung, UnlesbareZeilenUndUnbekannteBefehle) {
  struct Fall {
    std::string zeile;
    std::string fehler;
  };
  const Fall faelle[] = {
      {"kein json", "eingabe"},
      {"{\"befehl\":\"qr\"", "eingabe"},
      {"[1,2]", "eingabe"},
      {"\"qr\"", "eingabe"},
      {"42", "eingabe"},
      {"null", "eingabe"},
      {"{}", "eingabe"},
      {"{\"befehl\":7}", "eingabe"},
      {"{\"befehl\":\"\"}", "befehl"},
      {"{\"befehl\":\"QR\"}", "befehl"},
      {"{\"befehl\":\"loeschen\",\"id\":1}", "befehl"},
      {std::string("{\"befehl\":\"qr\",\"x\":\"\xff\"}"), "eingabe"},
  };
  Aufzeichner aufzeichner;
  for (const auto& fall : faelle) {
    auto antwort = aufzeichner.antwort(fall.zeile);
    EXPECT_EQ(antwort["ok"], false) << fall.zeile;
    EXPECT_EQ(antwort["fehler"], fall.fehler) << fall.zeile;
    EXPECT_TRUE(antwort["text"].is_string() && !antwort["text"].get<std::string>().empty());
    EXPECT_FALSE(aufzeichner.zuletzt) << fall.zeile;
  }
}

TEST(Steuerung, IdWirdUnveraendertZurueckgegeben) {
  Aufzeichner aufzeichner;
  for (const char* id : {"1", "\"abc\"", "{\"a\":[1]}", "null", "-3.5"}) {
    Json erwartet = Json::parse(id);
    EXPECT_EQ(aufzeichner.antwort(std::string("{\"id\":") + id + ",\"befehl\":\"qr\"}"),
              Json({{"id", erwartet}, {"ok", true}, {"x", 1}}))
        << id;
    EXPECT_EQ(aufzeichner.antwort(std::string("{\"id\":") + id + ",\"befehl\":\"nix\"}")["id"],
              erwartet);
    EXPECT_EQ(aufzeichner.antwort(std::string("{\"id\":") + id + ",\"befehl\":\"lid\"}")["id"],
              erwartet);
  }
  EXPECT_FALSE(aufzeichner.antwort("{\"befehl\":\"qr\"}").contains("id"));
}

TEST(Steuerung, FehlerDesAusfuehrersWerdenGemeldet) {
  auto zeile = bearbeiteZeile("{\"befehl\":\"scannen\",\"id\":5}", [](const Befehl&) {
    return std::expected<Json, Fehler>(std::unexpected(Fehler{"kein-konto", "Kein Konto."}));
  });
  EXPECT_EQ(zeile, "{\"id\":5,\"ok\":false,\"fehler\":\"kein-konto\",\"text\":\"Kein Konto.\"}");
}

TEST(Steuerung, FeldfehlerJedesBefehls) {
  const char* faelle[] = {
      R"({"befehl":"konto"})",
      R"({"befehl":"konto","nummer":""})",
      R"({"befehl":"konto","nummer":"+4915"})",
      R"({"befehl":"konto","nummer":4915})",
      R"({"befehl":"konto","nummer":"4915","name":1})",
      R"({"befehl":"konto","nummer":"4915","lid":"abc"})",
      R"({"befehl":"kontakt"})",
      R"({"befehl":"kontakt","jid":"1@s.whatsapp.net","vorname":false})",
      R"({"befehl":"lid","lid":"1@lid"})",
      R"({"befehl":"lid","pn":"1@s.whatsapp.net"})",
      R"({"befehl":"gruppe","betreff":"x"})",
      R"({"befehl":"gruppe","jid":"1@g.us","verzoegerung":-1})",
      R"({"befehl":"gruppe","jid":"1@g.us","verzoegerung":"5"})",
      R"({"befehl":"gruppe","jid":"1@g.us","verzoegerung":1.5})",
      R"({"befehl":"qrTakt","erste":0})",
      R"({"befehl":"qrTakt","anzahl":0})",
      R"({"befehl":"qrTakt","weitere":"20000"})",
      R"({"befehl":"scannen","code":5})",
      R"({"befehl":"qrEreignis"})",
      R"({"befehl":"qrEreignis","name":"error","fehler":1})",
      R"({"befehl":"nachricht"})",
      R"({"befehl":"nachricht","chat":"1@s.whatsapp.net","vonMir":"ja"})",
      R"({"befehl":"nachricht","chat":"1@s.whatsapp.net","zeit":"jetzt"})",
      R"({"befehl":"nachricht","chat":"1@s.whatsapp.net","inhalt":"Hallo"})",
      R"({"befehl":"nachricht","chat":"1@s.whatsapp.net","inhalt":{"unbekannt":1}})",
      R"({"befehl":"nachricht","chat":"1@s.whatsapp.net","inhalt":{"conversation":5}})",
      R"({"befehl":"verlauf"})",
      R"({"befehl":"verlauf","payload":{"conversations":"x"}})",
      R"({"befehl":"verlauf","payload":[]})",
      R"({"befehl":"audio"})",
      R"({"befehl":"audio","daten":"nicht base64!"})",
      R"({"befehl":"audio","daten":"QUJD","sekunden":-1})",
      R"({"befehl":"audio","daten":"QUJD","ptt":1})",
      R"({"befehl":"pushName"})",
      R"({"befehl":"sperre"})",
      R"({"befehl":"sperre","code":101,"dauer":-5})",
      R"({"befehl":"abgelehnt"})",
      R"({"befehl":"abgelehnt","code":99999999999})",
      R"({"befehl":"trennen","sperrzeit":-1})",
      R"({"befehl":"abmeldenFehler"})",
      R"({"befehl":"sendenFehler"})",
      R"({"befehl":"sendenFehler","fehler":""})",
      R"({"befehl":"sendenFehler","verzoegerung":true})",
  };
  Aufzeichner aufzeichner;
  for (const char* zeile : faelle) {
    auto antwort = aufzeichner.antwort(zeile);
    EXPECT_EQ(antwort["fehler"], "eingabe") << zeile;
    EXPECT_FALSE(aufzeichner.zuletzt) << zeile;
  }
}

TEST(Steuerung, FelderMitVorgabenUndProtobufJson) {
  Aufzeichner aufzeichner;
  aufzeichner.antwort(R"({"befehl":"qrTakt","weitere":50})");
  auto takt = std::get<QrTaktBefehl>(*aufzeichner.zuletzt);
  EXPECT_EQ(takt.erste, 60000);
  EXPECT_EQ(takt.weitere, 50);
  EXPECT_EQ(takt.anzahl, 6);

  aufzeichner.antwort(
      R"({"befehl":"nachricht","chat":"1@g.us","absender":"4917:2@s.whatsapp.net","zeit":-5,)"
      R"("inhalt":{"imageMessage":{"caption":"Urlaub","mimetype":"image/jpeg","fileLength":"12"}}})");
  auto nachricht = std::get<NachrichtBefehl>(*aufzeichner.zuletzt);
  EXPECT_EQ(nachricht.absender, "4917:2@s.whatsapp.net");
  EXPECT_EQ(nachricht.zeit, -5);
  ASSERT_TRUE(nachricht.inhalt);
  EXPECT_EQ(nachricht.inhalt->imagemessage().caption(), "Urlaub");
  EXPECT_EQ(nachricht.inhalt->imagemessage().filelength(), 12u);
  EXPECT_FALSE(nachricht.vonMir);

  aufzeichner.antwort(R"({"befehl":"nachricht","chat":"1@s.whatsapp.net"})");
  EXPECT_FALSE(std::get<NachrichtBefehl>(*aufzeichner.zuletzt).inhalt);

  // ptt: absent stays absent, false stays false.
  aufzeichner.antwort(R"({"befehl":"audio","daten":"aGFsbG8="})");
  auto audio = std::get<AudioBefehl>(*aufzeichner.zuletzt);
  EXPECT_EQ(audio.daten, "hallo");
  EXPECT_FALSE(audio.ptt);
  aufzeichner.antwort(R"({"befehl":"audio","daten":"aGFsbA==","ptt":false,"sekunden":3})");
  audio = std::get<AudioBefehl>(*aufzeichner.zuletzt);
  EXPECT_EQ(audio.daten, "hall");
  EXPECT_EQ(audio.ptt, false);
  EXPECT_EQ(audio.sekunden, 3u);
  aufzeichner.antwort(R"({"befehl":"audio","daten":""})");
  EXPECT_EQ(std::get<AudioBefehl>(*aufzeichner.zuletzt).daten, "");

  aufzeichner.antwort(R"({"befehl":"sendenFehler","verzoegerung":250})");
  auto senden = std::get<SendenFehlerBefehl>(*aufzeichner.zuletzt);
  EXPECT_FALSE(senden.fehler);
  EXPECT_EQ(senden.verzoegerung, 250);

  aufzeichner.antwort(R"({"befehl":"trennen"})");
  EXPECT_EQ(std::get<TrennenBefehl>(*aufzeichner.zuletzt).sperrzeit, 0);
}

TEST(Steuerung, ProtobufJsonDerAusgabe) {
  proto::Message nachricht;
  nachricht.mutable_audiomessage()->set_ptt(false);
  nachricht.mutable_audiomessage()->set_filelength(7);
  nachricht.mutable_audiomessage()->set_mediakey(std::string("\x01\x02\xff", 3));
  EXPECT_EQ(alsJson(nachricht),
            Json::parse(R"({"audioMessage":{"fileLength":"7","ptt":false,"mediaKey":"AQL/"}})"));
}

}  // namespace
}  // namespace wa::dienst
