// Live intake: which messages are archived, under which chat, with which names and values.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

using test::TestBruecke;

TEST(SpeichereNachricht, StatusKanaeleReaktionenUndLeereInhalteHinterlassenNichts) {
  struct {
    const char* chat;
    const char* inhalt;
  } faelle[] = {
      {"status@broadcast", R"({"conversation":"Status"})"},
      {"12345@broadcast", R"({"conversation":"Liste"})"},
      {"120363@newsletter", R"({"conversation":"Kanal"})"},
      {"49170@s.whatsapp.net", R"({"reactionMessage":{"text":"👍"}})"},
      {"49170@s.whatsapp.net", R"({"pollCreationMessage":{"name":"Wann?"}})"},
      {"49170@s.whatsapp.net", R"({})"},
      {"49170@s.whatsapp.net", ""},
  };
  TestBruecke t;
  for (const auto& f : faelle) {
    // Skipped on purpose, so kept: the service need not deliver it again.
    EXPECT_EQ(t.b.speichereNachricht(TestBruecke::ereignis(f.chat, "49170@s.whatsapp.net", "X", f.inhalt), ""), Aufnahme::gespeichert)
        << f.chat << " " << f.inhalt;
  }
  EXPECT_TRUE(t.chats().empty());
  EXPECT_EQ(t.b.speicher->Zahlen().nachrichten, 0);
}

TEST(SpeichereNachricht, EingehendeNachrichtMitAllenFeldern) {
  TestBruecke t;
  t.geraet->kontakt("4917099@s.whatsapp.net", {true, "Anna Berg", "", "", ""});
  auto e = TestBruecke::ereignis("4917099@s.whatsapp.net", "4917099:2@s.whatsapp.net", "M1",
                                 R"({"videoMessage":{"caption":"Film","mimetype":"video/mp4","seconds":9}})",
                                 false, 0, "anni");
  e.info.timestamp = std::chrono::system_clock::time_point(std::chrono::microseconds(1'765'000'000'123'999));
  t.b.speichereNachricht(e, "");
  auto chat = t.chat("4917099@s.whatsapp.net");
  ASSERT_TRUE(chat);
  EXPECT_EQ(*chat, (archiv::Chat{"4917099@s.whatsapp.net", "Anna Berg", false, 1'765'000'000'123, "Film"}));
  auto n = t.nachrichten("4917099@s.whatsapp.net");
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0], (archiv::Nachricht{"4917099@s.whatsapp.net", "Anna Berg", "M1", "4917099", "Anna Berg", false,
                                     1'765'000'000'123, "Film", "video", 9}));
  auto medien = t.b.speicher->Medien("4917099@s.whatsapp.net", "M1");
  ASSERT_TRUE(medien);
  EXPECT_EQ(medien->mime, "video/mp4");
  EXPECT_FALSE(medien->medien);
}

TEST(SpeichereNachricht, AudioMitMedienbytesUndDieNeuestenBytesGewinnen) {
  TestBruecke t;
  const char* chat = "4917099@s.whatsapp.net";
  t.b.speichereNachricht(TestBruecke::ereignis(chat, chat, "V1",
                                               R"({"audioMessage":{"url":"http://a/1","mimetype":"audio/ogg","seconds":4,"ptt":true}})"),
                         "");
  t.b.speichereNachricht(TestBruecke::ereignis(chat, chat, "V1",
                                               R"({"audioMessage":{"url":"http://a/2","mimetype":"audio/ogg","seconds":4,"ptt":true}})"),
                         "");
  auto medien = t.b.speicher->Medien(chat, "V1");
  ASSERT_TRUE(medien);
  EXPECT_EQ(medien->art, "sprachnachricht");
  EXPECT_EQ(medien->sekunden, 4);
  ASSERT_TRUE(medien->medien);
  wa::proto::AudioMessage audio;
  ASSERT_TRUE(audio.ParseFromString(*medien->medien));
  EXPECT_EQ(audio.url(), "http://a/2");
  EXPECT_EQ(t.nachrichten(chat).at(0).text, "");
}

TEST(SpeichereNachricht, ChatnameNachAbsenderEigeneNachrichtNachKontaktGruppeOhneNamen) {
  struct Fall {
    const char* name;
    const char* chat;
    const char* absender;
    bool vonMir;
    const char* pushName;
    const char* hinweis;
    const char* chatName;
    const char* absenderName;
  } faelle[] = {
      {"eingehend mit push name", "4917011@s.whatsapp.net", "4917011@s.whatsapp.net", false, "Pia", "", "Pia", "Pia"},
      {"eingehend ohne namen", "4917011@s.whatsapp.net", "4917011@s.whatsapp.net", false, "", "", "+4917011",
       "+4917011"},
      {"eigene nachricht", "4917022@s.whatsapp.net", "4915112345678:7@s.whatsapp.net", true, "Ich", "", "Ben", ""},
      {"eigene ohne kontakt", "4917033@s.whatsapp.net", "4915112345678@s.whatsapp.net", true, "Ich", "",
       "+4917033", ""},
      {"hinweis gewinnt", "4917011@s.whatsapp.net", "4917011@s.whatsapp.net", false, "Pia", "Aus dem Verlauf",
       "Aus dem Verlauf", "Pia"},
      {"gruppe live", "120363@g.us", "4917011@s.whatsapp.net", false, "Pia", "", "", "Pia"},
      {"gruppe mit hinweis", "120363@g.us", "4917011@s.whatsapp.net", false, "Pia", "Wandern", "Wandern", "Pia"},
      {"lid ohne zuordnung", "555@lid", "555@lid", false, "", "", "", ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TestBruecke t;
    t.klient->verbunden = false;  // no subject query
    t.geraet->kontakt("4917022@s.whatsapp.net", {true, "Ben", "", "", ""});
    t.b.speichereNachricht(TestBruecke::ereignis(f.chat, f.absender, "M", R"({"conversation":"x"})", f.vonMir, 1,
                                                 f.pushName),
                           f.hinweis);
    auto chat = t.chat(f.chat);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->name, f.chatName);
    EXPECT_EQ(chat->gruppe, std::string(f.chat).ends_with("@g.us"));
    auto n = t.nachrichten(f.chat);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].absenderName, f.absenderName);
    EXPECT_EQ(n[0].vonMir, f.vonMir);
    EXPECT_EQ(n[0].absender, wa::parseJid(f.absender)->user);
  }
}

TEST(SpeichereNachricht, LidMitZuordnungLandetImNummernChat) {
  TestBruecke t;
  t.geraet->lidZu("555@lid", "4917055@s.whatsapp.net");
  t.b.speichereNachricht(TestBruecke::ereignis("555@lid", "555:3@lid", "L1", R"({"conversation":"per lid"})", false,
                                               2, "Lu"),
                         "");
  t.b.speichereNachricht(TestBruecke::ereignis("4917055@s.whatsapp.net", "4917055@s.whatsapp.net", "P1",
                                               R"({"conversation":"per nummer"})", false, 3, "Lu"),
                         "");
  auto chats = t.chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].jid, "4917055@s.whatsapp.net");
  auto n = t.nachrichten("4917055@s.whatsapp.net");
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].absender, "4917055");
  EXPECT_EQ(n[0].text, "per lid");
}

// Message ids are chosen by the sending device, so anyone can send one that is already stored.
// The row belongs to its sender: a message of anyone else under a stored (chat, id) changes
// nothing, is still acknowledged (it would come again forever otherwise) and gives no note.
TEST(SpeichereNachricht, EineGespeicherteIdGehoertIhremAbsender) {
  // The account is 4915112345678 (this bridge: device 7, the phone: device 0).
  const char* ich = "4915112345678@s.whatsapp.net";
  const char* bridge = "4915112345678:7@s.whatsapp.net";
  struct Teil {
    const char* chat;
    const char* absender;
    bool vonMir;
    const char* text;
  };
  struct Fall {
    const char* name;
    Teil erste, zweite;
    bool ersetzt;  // the second message is the same sender's and fills the row in
  };
  const Fall faelle[] = {
      {"gleicher absender wiederholt", {"4917099@s.whatsapp.net", "4917099@s.whatsapp.net", false, "Hallo"},
       {"4917099@s.whatsapp.net", "4917099:2@s.whatsapp.net", false, "Hallo, korrigiert"}, true},
      {"anderer kontakt im selben chat", {"4917099@s.whatsapp.net", "4917099@s.whatsapp.net", false, "Hallo"},
       {"4917099@s.whatsapp.net", "4917066@s.whatsapp.net", false, "Untergeschoben"}, false},
      {"kontakt gegen eigene nachricht", {"4917099@s.whatsapp.net", bridge, true, "Treffen um 8"},
       {"4917099@s.whatsapp.net", "4917099@s.whatsapp.net", false, "Treffen abgesagt"}, false},
      {"eigenes handy gegen kontakt", {"4917099@s.whatsapp.net", "4917099@s.whatsapp.net", false, "Hallo"},
       {"4917099@s.whatsapp.net", ich, true, "Fremd"}, false},
      {"anderes gruppenmitglied", {"120363@g.us", "4917011@s.whatsapp.net", false, "Ich komme"},
       {"120363@g.us", "4917022@s.whatsapp.net", false, "Ich komme nicht"}, false},
      {"eigenes handy gegen dieses geraet", {"4917099@s.whatsapp.net", bridge, true, "Von der Bruecke"},
       {"4917099@s.whatsapp.net", ich, true, "Vom Handy"}, true},
      {"kontakt im eigenen chat, dann eigene notiz", {ich, "4917066@s.whatsapp.net", false, "Vorab"},
       {ich, ich, true, "Milch kaufen"}, false},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    TestBruecke t;
    t.klient->verbunden = false;  // no subject query
    const auto nachricht = [](const Teil& teil, std::int64_t sekunden) {
      return TestBruecke::ereignis(teil.chat, teil.absender, "3EB0C0FFEE",
                                   std::string(R"({"conversation":")") + teil.text + "\"}", teil.vonMir,
                                   sekunden, teil.vonMir ? "" : "Name");
    };
    ASSERT_TRUE(t.b.ereignis(nachricht(f.erste, 1'765'000'000)));
    const auto vorher = t.nachrichten(f.erste.chat);
    const auto chatVorher = t.chat(f.erste.chat);
    const auto notizenVorher = t.b.selbst->neue(0).nachrichten.size();

    EXPECT_TRUE(t.b.ereignis(nachricht(f.zweite, 1'765'000'500)));  // acknowledged either way

    auto nachher = t.nachrichten(f.erste.chat);
    ASSERT_EQ(nachher.size(), 1u);
    EXPECT_EQ(t.b.speicher->Zahlen(), (archiv::Anzahlen{1, 1}));
    if (f.ersetzt) {
      EXPECT_EQ(nachher[0].text, f.zweite.text);
      continue;
    }
    EXPECT_EQ(nachher, vorher);
    EXPECT_EQ(t.chat(f.erste.chat), chatVorher);
    EXPECT_EQ(t.b.selbst->neue(0).nachrichten.size(), notizenVorher);
  }
}

// error paths

// Runs SQL on a second connection to the archive, as another program would.
void nebenbei(const TestBruecke& t, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(t.ordner.datei("nachrichten.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SpeichereNachricht, EinFehlgeschlagenesSchreibenWirdNichtBehaltenUndJeFehlerlaufEinmalGemeldet) {
  TestBruecke t;
  const auto nachricht = [](const char* id) {
    return TestBruecke::ereignis("4917@s.whatsapp.net", "4917@s.whatsapp.net", id, R"({"conversation":"Hallo"})");
  };
  nebenbei(t, "CREATE TRIGGER voll BEFORE INSERT ON nachrichten BEGIN SELECT RAISE(ABORT, 'kein Platz'); END;");
  ::testing::internal::CaptureStderr();
  for (const char* id : {"A", "B", "C"}) EXPECT_EQ(t.b.speichereNachricht(nachricht(id), ""), Aufnahme::nochmal) << id;
  nebenbei(t, "DROP TRIGGER voll;");
  EXPECT_EQ(t.b.speichereNachricht(nachricht("A"), ""), Aufnahme::gespeichert);
  nebenbei(t, "CREATE TRIGGER voll BEFORE INSERT ON nachrichten BEGIN SELECT RAISE(ABORT, 'kein Platz'); END;");
  EXPECT_EQ(t.b.speichereNachricht(nachricht("B"), ""), Aufnahme::nochmal);
  EXPECT_FALSE(t.b.ereignis(nachricht("C")));  // what the library is told
  const std::string zeile =
      "[archiv] Fehler: Nachrichten werden nicht gespeichert, bis das Archiv wieder schreibbar ist; sie kommen "
      "dann erneut: kein Platz\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), zeile + zeile);  // two runs, one line each
  // No chat row without its message.
  ASSERT_EQ(t.chats().size(), 1u);
  EXPECT_EQ(t.b.speicher->Zahlen(), (archiv::Anzahlen{1, 1}));

  // A closed store (shutdown, erasure) keeps nothing and reports nothing.
  (void)t.b.speicher->Close();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(t.b.speichereNachricht(nachricht("D"), ""), Aufnahme::nochmal);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace talsteg
