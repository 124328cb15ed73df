// Sending, voice messages and the self-chat channel through HTTP against the simulated
// service and phone.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "talsteg/archiv/e2e_hilfe.h"

namespace talsteg::test {
namespace {

std::string base64(const std::string& daten) {
  std::string text(4 * ((daten.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(daten.data()), static_cast<int>(daten.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string lies(const std::string& pfad) {
  std::ifstream f(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

unsigned modus(const std::string& pfad) {
  struct stat info {};
  EXPECT_EQ(::stat(pfad.c_str(), &info), 0) << pfad;
  return info.st_mode & 07777;
}

std::string senden(const std::string& chat, const std::string& text) {
  return gemeinsam::jsonText(gemeinsam::karte({{"chat", chat}, {"text", text}}));
}

TEST(AusgangE2E, SendenAnPersonGruppeUndLidWieDerDienstEsSah) {
  VerbundeneBruecke t;
  const std::vector<std::string> ziele = {"4917099@s.whatsapp.net", "120363@g.us", "8888@lid"};
  for (std::size_t i = 0; i < ziele.size(); ++i) {
    const std::string text = " Grüße <" + std::to_string(i) + "> ";
    auto antwort = t.post("/senden", senden(ziele[i], text));
    ASSERT_EQ(antwort.status, 200) << antwort.koerper;
    auto reply = antwort.json();
    ASSERT_EQ(reply.size(), 2u);
    auto gesendet = t.dienst.befehl({{"befehl", "gesendet"}})["nachrichten"];
    ASSERT_EQ(gesendet.size(), i + 1);
    EXPECT_EQ(gesendet[i]["chat"], ziele[i]);
    EXPECT_EQ(gesendet[i]["id"], reply["id"]);
    EXPECT_EQ(gesendet[i]["zeit"], reply["zeit"]);
    EXPECT_EQ(gesendet[i]["inhalt"], Json({{"conversation", text}}));
    auto zeilen = t.holeJson("/nachrichten?chat=" + ziele[i])["nachrichten"];
    ASSERT_EQ(zeilen.size(), 1u);
    EXPECT_EQ(zeilen[0]["id"], reply["id"]);
    EXPECT_EQ(zeilen[0]["zeit"], reply["zeit"]);
    EXPECT_EQ(zeilen[0]["text"], text);
    EXPECT_EQ(zeilen[0]["vonMir"], true);
    EXPECT_EQ(zeilen[0]["absender"], VerbundeneBruecke::kNummer);
  }
  // Newest first; two sends in the same millisecond may come in either order.
  auto chats = t.holeJson("/chats")["chats"];
  ASSERT_EQ(chats.size(), 3u);
  for (std::size_t i = 0; i < chats.size(); ++i) {
    const auto& c = chats[i];
    EXPECT_EQ(c["gruppe"], c["jid"] == "120363@g.us") << c.dump();
    if (i > 0) {
      EXPECT_GE(chats[i - 1]["letzte"], c["letzte"]) << chats.dump();
    }
  }

  // A send the service refuses leaves no row.
  t.ok({{"befehl", "sendenFehler"}, {"fehler", "server error 500"}});
  auto fehler = t.post("/senden", senden("4917100@s.whatsapp.net", "hi"));
  EXPECT_EQ(fehler.status, 502);
  EXPECT_EQ(fehler.koerper, "{\"code\":\"senden\",\"ok\":false,\"text\":\"server error 500\"}\n");
  EXPECT_EQ(t.talsteg->rufe("GET", "/nachrichten?chat=4917100@s.whatsapp.net").koerper, "{\"nachrichten\":[]}\n");
  EXPECT_EQ(t.holeJson("/chats")["chats"].size(), 3u);
}

TEST(AusgangE2E, OhneKontoUngueltigerChatVorNichtVerbunden) {
  TempOrdner ordner;
  Talsteg talsteg(ordner.pfad());
  ASSERT_TRUE(talsteg.bereit());
  struct {
    std::string koerper;
    int status;
    std::string text;
  } faelle[] = {
      {senden("4917099", "hi"), 502, "ungültiger Chat"},
      {senden(" ", "hi"), 502, "ungültiger Chat"},
      {senden("status@broadcast", "hi"), 502, "ungültiger Chat"},
      {senden("4917099@s.whatsapp.net", "hi"), 502, "nicht verbunden"},
      {senden("4917099@s.whatsapp.net", " "), 400, "Chat und Text (bis 4000 Zeichen) fehlen."},
  };
  for (const auto& f : faelle) {
    auto antwort = talsteg.rufe("POST", "/senden", f.koerper, {{"Content-Type", "application/json"}});
    EXPECT_EQ(antwort.status, f.status) << f.koerper;
    EXPECT_EQ(antwort.json()["text"], f.text) << f.koerper;
  }
  auto selbst = talsteg.rufe("POST", "/selbst/senden", R"({"text":"hi"})", {{"Content-Type", "application/json"}});
  EXPECT_EQ(selbst.koerper, "{\"code\":\"senden\",\"ok\":false,\"text\":\"nicht verbunden\"}\n");
  auto liste = talsteg.rufe("GET", "/selbst").json();
  EXPECT_EQ(liste["nummer"], "");
  EXPECT_EQ(liste["nachrichten"], Json::array());
}

TEST(AusgangE2E, SprachnachrichtenAlsDateien) {
  VerbundeneBruecke t;
  std::string ogg = "OggS";
  for (int i = 0; i < 5000; ++i) ogg.push_back(static_cast<char>(i * 7));
  const std::string mp3 = "ID3 kein ogg";
  auto sprache = t.dienst.befehl(
      {{"befehl", "audio"}, {"daten", base64(ogg)}, {"mimetype", "audio/ogg; codecs=opus"}, {"sekunden", 4}, {"ptt", true}});
  auto datei = t.dienst.befehl({{"befehl", "audio"}, {"daten", base64(mp3)}, {"mimetype", "audio/mpeg"}, {"sekunden", 200}});
  auto kaputt = t.dienst.befehl(
      {{"befehl", "audio"}, {"daten", base64(ogg)}, {"mimetype", "audio/ogg"}, {"ptt", true}, {"kaputt", true}});
  const std::string chat = "4917099@s.whatsapp.net";
  t.nachricht(chat, chat, "S1", {{"audioMessage", sprache["audioMessage"]}}, 1'765'000'001'000);
  t.nachricht(chat, chat, "A1", {{"audioMessage", datei["audioMessage"]}}, 1'765'000'002'000);
  t.nachricht(chat, chat, "K1", {{"audioMessage", kaputt["audioMessage"]}}, 1'765'000'003'000);
  t.nachricht(chat, chat, "T1", {{"conversation", "nur Text"}}, 1'765'000'004'000);
  t.nachricht(chat, chat, "B1", {{"imageMessage", {{"mimetype", "image/jpeg"}}}}, 1'765'000'005'000);
  ASSERT_TRUE(t.warteAufAnzahl(5));

  auto hole = [&](const std::string& id, const std::string& c = "4917099@s.whatsapp.net") {
    return t.post("/medien", gemeinsam::jsonText(gemeinsam::karte({{"chat", c}, {"id", id}})));
  };
  auto s1 = hole("S1");
  ASSERT_EQ(s1.status, 200) << s1.koerper;
  auto s = s1.json();
  EXPECT_EQ(s["art"], "sprachnachricht");
  EXPECT_EQ(s["bytes"], ogg.size());
  EXPECT_EQ(s["mime"], "audio/ogg; codecs=opus");
  EXPECT_EQ(s["sekunden"], 4);
  const std::string pfad = s["datei"];
  EXPECT_EQ(std::filesystem::path(pfad).parent_path(), std::filesystem::path(t.ordner / "medien"));
  EXPECT_TRUE(pfad.ends_with(".ogg"));
  EXPECT_EQ(lies(pfad), ogg);
  EXPECT_EQ(modus(pfad), 0600u);
  EXPECT_EQ(modus(t.ordner / "medien"), 0700u);

  auto a = hole("A1").json();
  EXPECT_EQ(a["art"], "audio");
  EXPECT_TRUE(a["datei"].get<std::string>().ends_with(".audio"));
  EXPECT_EQ(lies(a["datei"]), mp3);

  EXPECT_EQ(hole("K1").status, 502);
  EXPECT_EQ(hole("K1").json()["code"], "medien");
  EXPECT_EQ(hole("T1").koerper, "{\"code\":\"medien\",\"ok\":false,\"text\":\"keine Sprachnachricht\"}\n");
  EXPECT_EQ(hole("B1").json()["text"], "keine Sprachnachricht");
  EXPECT_EQ(hole("S1", "4917000@s.whatsapp.net").status, 404);
  EXPECT_EQ(hole("NIE").koerper,
            "{\"code\":\"nicht-gefunden\",\"ok\":false,\"text\":\"Diese Nachricht kenne ich nicht.\"}\n");
  // Only the two fetched files; the tampered download left nothing.
  std::size_t anzahl = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(t.ordner / "medien")) ++anzahl;
  EXPECT_EQ(anzahl, 2u);
}

TEST(AusgangE2E, NotizenImSelbstChatUndAntwort) {
  VerbundeneBruecke t;
  const std::string selbst = std::string(VerbundeneBruecke::kNummer) + "@s.whatsapp.net";
  auto erste = t.holeJson("/selbst");
  const std::string lauf = erste["lauf"];
  EXPECT_EQ(lauf.size(), 16u);
  EXPECT_EQ(erste, Json({{"lauf", lauf}, {"letzte", 0}, {"nachrichten", Json::array()}, {"nummer", "4915100"}}));

  t.nachricht(selbst, selbst, "N1", {{"conversation", "Milch kaufen"}}, 1'765'000'001'000, true);
  // Events may be delivered on several threads at once: wait, so the notes keep their order.
  ASSERT_TRUE(warteBis([&] { return t.holeJson("/selbst")["letzte"] == 1; }));
  t.nachricht("4917099@s.whatsapp.net", selbst, "X1", {{"conversation", "Milch kaufen"}}, 1'765'000'002'000, true);
  t.nachricht(selbst, "4917099@s.whatsapp.net", "X2", {{"conversation", "fremd"}}, 1'765'000'003'000);
  t.nachricht(std::string(VerbundeneBruecke::kLid) + "@lid", selbst, "N2",
              {{"imageMessage", {{"caption", "Quittung"}, {"contextInfo", {{"isForwarded", true}}}}}},
              1'765'000'004'000, true);
  t.nachricht(selbst, t.geraet, "X3", {{"conversation", "von der Brücke"}}, 1'765'000'005'000, true);
  t.ok({{"befehl", "nachricht"}, {"chat", selbst}, {"absender", selbst}, {"nachrichtId", "N1"}, {"vonMir", true},
        {"bearbeitet", true}, {"zeit", 1'765'000'006'000}, {"inhalt", {{"conversation", "Milch und Eier"}}}});
  ASSERT_TRUE(t.warteAufAnzahl(5));
  ASSERT_TRUE(warteBis([&] { return t.holeJson("/selbst")["letzte"] == 2; }));

  auto liste = t.holeJson("/selbst?nach=0");
  EXPECT_EQ(gemeinsam::jsonText(liste["nachrichten"]),
            R"([{"seq":1,"id":"N1","zeit":1765000001000,"text":"Milch kaufen","weitergeleitet":false},)"
            R"({"seq":2,"id":"N2","zeit":1765000004000,"text":"Quittung","weitergeleitet":true,"art":"bild"}])");
  EXPECT_EQ(liste["lauf"], lauf);
  EXPECT_EQ(t.holeJson("/selbst?nach=1")["nachrichten"].size(), 1u);
  EXPECT_EQ(t.holeJson("/selbst?nach=abc")["nachrichten"].size(), 2u);

  for (const auto& [koerper, text] : std::vector<std::pair<std::string, std::string>>{
           {R"({"Text":"hi"})", "Nur Text (bis 4000 Zeichen), kein Ziel."},
           {R"({"text":"hi","chat":"4917099@s.whatsapp.net"})", "Nur Text (bis 4000 Zeichen), kein Ziel."},
           {"null", "Nur Text (bis 4000 Zeichen), kein Ziel."},
           {R"(["hi"])", "JSON erforderlich."},
           {"", "JSON erforderlich."}}) {
    auto antwort = t.post("/selbst/senden", koerper);
    EXPECT_EQ(antwort.status, 400) << koerper;
    EXPECT_EQ(antwort.json()["text"], text) << koerper;
  }
  EXPECT_EQ(t.post("/selbst/senden", R"({"text":"hi"})", "text/plain").json()["text"], "JSON erforderlich.");

  auto antwort = t.post("/selbst/senden", R"({"text":"Erledigt."})");
  ASSERT_EQ(antwort.status, 200) << antwort.koerper;
  auto reply = antwort.json();
  auto gesendet = t.dienst.befehl({{"befehl", "gesendet"}})["nachrichten"];
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(gesendet[0]["chat"], selbst);
  EXPECT_EQ(gesendet[0]["id"], reply["id"]);
  EXPECT_EQ(gesendet[0]["zeit"], reply["zeit"]);
  // Archived with the notes, never listed among them.
  auto archiv = t.holeJson("/nachrichten?chat=" + selbst)["nachrichten"];
  ASSERT_GE(archiv.size(), 4u);
  EXPECT_EQ(archiv[0]["text"], "Milch und Eier");  // the edit changed the archived text
  const auto& letzte = archiv[archiv.size() - 1];
  EXPECT_EQ(letzte["id"], reply["id"]);
  EXPECT_EQ(letzte["vonMir"], true);
  EXPECT_EQ(letzte["text"], "Erledigt.");
  EXPECT_EQ(t.holeJson("/selbst")["letzte"], 2);
}

}  // namespace
}  // namespace talsteg::test
