// POST /senden on its handler: input rules, the order of the chat and connection tests, the
// deadline, and the archived own copy.
#include "talsteg/ausgang/senden.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "talsteg/api/routen.h"
#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

using test::anfrage;
using test::fehlerText;
using test::json;
using test::TestBruecke;

std::string koerper(const std::string& chat, const std::string& text) {
  return gemeinsam::jsonText(gemeinsam::karte({{"chat", chat}, {"text", text}}));
}

std::string mal(const std::string& teil, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += teil;
  return s;
}

TEST(Senden, ZuPersonGruppeUndLidMitArchivierterKopie) {
  struct {
    const char* chat;
    bool gruppe;
  } faelle[] = {{"4917099@s.whatsapp.net", false}, {"120363@g.us", true}, {"777@lid", false}};
  TestBruecke t;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.chat);
    const std::string text = "  Hallo\nWelt  " + mal("ä", 3986);  // 4000 code points
    Anfrage a = anfrage("POST", {}, koerper(f.chat, text));
    Antwort antwort = sendenRoute(t.b, a);
    ASSERT_EQ(antwort.status, 200) << antwort.koerper;
    auto reply = json(antwort);
    ASSERT_EQ(reply.size(), 2u);
    auto gesendet = t.klient->alleGesendet().back();
    EXPECT_EQ(gesendet.an.toString(), f.chat);
    EXPECT_EQ(gesendet.nachricht.conversation(), text);
    wa::proto::Message nurText;
    nurText.set_conversation(text);
    EXPECT_EQ(gesendet.nachricht.SerializeAsString(), nurText.SerializeAsString());
    EXPECT_EQ(reply["id"], gesendet.antwort.id);
    EXPECT_EQ(reply["zeit"], gemeinsam::unixMillis(gesendet.antwort.timestamp));
    EXPECT_EQ(antwort.koerper, "{\"id\":\"" + gesendet.antwort.id + "\",\"zeit\":" +
                                   std::to_string(reply["zeit"].get<std::int64_t>()) + "}\n");
    auto zeilen = t.nachrichten(f.chat);
    ASSERT_EQ(zeilen.size(), 1u);
    EXPECT_EQ(zeilen[0], (archiv::Nachricht{f.chat, "", reply["id"], "4915112345678", "", true,
                                            reply["zeit"], text, "", 0}));
    auto chat = t.chat(f.chat);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->gruppe, f.gruppe);
    EXPECT_EQ(chat->letzte, reply["zeit"]);
  }
}

TEST(Senden, EingabeFehlerAlsTabelle) {
  const std::string eingabe = R"(400 {"code":"eingabe","ok":false,"text":"Chat und Text (bis 4000 Zeichen) fehlen."})";
  struct {
    const char* name;
    std::string koerper;
    std::string typ;
  } faelle[] = {
      {"falscher typ", koerper("4917099@s.whatsapp.net", "hi"), "text/plain"},
      {"typ gross", koerper("4917099@s.whatsapp.net", "hi"), "APPLICATION/JSON"},
      {"kein json", "chat=1&text=2", "application/json"},
      {"leer", "", "application/json"},
      {"array", R"(["4917099@s.whatsapp.net","hi"])", "application/json"},
      {"null", "null", "application/json"},
      {"text zahl", R"({"chat":"4917099@s.whatsapp.net","text":5})", "application/json"},
      {"chat fehlt", R"({"text":"hi"})", "application/json"},
      {"chat leer", koerper("", "hi"), "application/json"},
      {"text fehlt", R"({"chat":"4917099@s.whatsapp.net"})", "application/json"},
      {"text nur leerraum", koerper("4917099@s.whatsapp.net", " \n\t\u00a0\u2003 "), "application/json"},
      {"4001 zeichen", koerper("4917099@s.whatsapp.net", mal("ä", 4001)), "application/json"},
      {"4000 und ein leerzeichen", koerper("4917099@s.whatsapp.net", mal("x", 4000) + " "), "application/json"},
      {"abgeschnitten", R"({"chat":"4917099@s.whatsapp.net","text":")" + mal("x", 70000) + "\"}",
       "application/json"},
  };
  TestBruecke t;
  for (const auto& f : faelle) {
    Anfrage a = anfrage("POST", {}, f.koerper, f.typ);
    EXPECT_EQ(fehlerText(sendenRoute(t.b, a)), eingabe) << f.name;
  }
  EXPECT_TRUE(t.klient->alleGesendet().empty());
}

TEST(Senden, GrenzfaelleDieGesendetWerden) {
  TestBruecke t;
  for (std::string text : {mal("ä", 4000), std::string("a\0b", 3), std::string("kaputt \xff\xfe"),
                           std::string(" x ")}) {
    Anfrage a = anfrage("POST", {}, gemeinsam::jsonText(gemeinsam::karte({{"Chat", "4917099@s.whatsapp.net"},
                                                                         {"TEXT", text}})));
    // jsonText writes invalid UTF-8 as U+FFFD, so the sent text is what arrived in the body.
    std::string angekommen = gemeinsam::Json::parse(a.leseKoerper(65536).value())["TEXT"];
    EXPECT_EQ(sendenRoute(t.b, a).status, 200);
    EXPECT_EQ(t.klient->alleGesendet().back().nachricht.conversation(), angekommen);
    EXPECT_EQ(t.nachrichten("4917099@s.whatsapp.net").back().text, angekommen);
  }
}

TEST(Senden, UngueltigerChatVorNichtVerbunden) {
  struct {
    const char* chat;
    bool verbunden;
    bool angemeldet;
    const char* text;
  } faelle[] = {
      {" ", false, false, "ungültiger Chat"},
      {"4917099", false, false, "ungültiger Chat"},
      {"@s.whatsapp.net", true, true, "ungültiger Chat"},
      {"a@@s.whatsapp.net", true, true, "ungültiger Chat"},
      {"status@broadcast", true, true, "ungültiger Chat"},
      {"120363@newsletter", true, true, "ungültiger Chat"},
      {"4917099@example.com", true, true, "ungültiger Chat"},
      {"4917099@s.whatsapp.net", false, true, "nicht verbunden"},
      {"4917099@s.whatsapp.net", true, false, "nicht verbunden"},
      {"120363@g.us", false, false, "nicht verbunden"},
  };
  TestBruecke t;
  for (const auto& f : faelle) {
    t.klient->verbunden = f.verbunden;
    t.klient->angemeldet = f.angemeldet;
    Anfrage a = anfrage("POST", {}, koerper(f.chat, "hi"));
    EXPECT_EQ(fehlerText(sendenRoute(t.b, a)),
              std::string(R"(502 {"code":"senden","ok":false,"text":")") + f.text + "\"}")
        << f.chat;
  }
  EXPECT_TRUE(t.klient->alleGesendet().empty());
  EXPECT_TRUE(t.chats().empty());
}

TEST(Senden, SteuerzeichenImChatSindEinUngueltigerChat) {
  const std::string nul("4917099\0@s.whatsapp.net", 23);
  const std::string faelle[] = {
      "4917099@s.whatsapp.net\n",
      "4917\r\n099@s.whatsapp.net",
      nul,
      std::string("4917099@s.whatsapp.net") + '\0',
      "\t4917099@s.whatsapp.net",
      "4917099@s.whatsapp.net\x7f",
      "4917099\u0085@s.whatsapp.net",
      "120363\x1b@g.us",
      "777\x01@lid",
  };
  TestBruecke t;
  for (const std::string& chat : faelle) {
    Anfrage a = anfrage("POST", {}, koerper(chat, "hi"));
    EXPECT_EQ(fehlerText(sendenRoute(t.b, a)),
              R"(502 {"code":"senden","ok":false,"text":"ungültiger Chat"})")
        << gemeinsam::jsonText(chat);
  }
  EXPECT_TRUE(t.klient->alleGesendet().empty());
  EXPECT_TRUE(t.chats().empty());
}

// Runs SQL on a second connection to the archive, as another program would.
void nebenbei(const TestBruecke& t, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(t.ordner.datei("nachrichten.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(Senden, KopieDieDasArchivNichtNimmtLaesstKeinenChatUndWirdGemeldet) {
  TestBruecke t;
  nebenbei(t, "CREATE TRIGGER voll BEFORE INSERT ON nachrichten BEGIN SELECT RAISE(ABORT, 'kein Platz'); END;");
  ::testing::internal::CaptureStderr();
  Anfrage an = anfrage("POST", {}, koerper("4917099@s.whatsapp.net", "hi"));
  const Antwort person = sendenRoute(t.b, an);
  Anfrage selbst = anfrage("POST", {}, R"({"text":"Notiz"})");
  const Antwort notiz = selbstSenden(t.b, selbst);
  const std::string gemeldet = ::testing::internal::GetCapturedStderr();

  // The service took both messages: the replies say so, as with a working archive.
  const auto gesendet = t.klient->alleGesendet();
  ASSERT_EQ(gesendet.size(), 2u);
  ASSERT_EQ(person.status, 200) << person.koerper;
  EXPECT_EQ(json(person)["id"], gesendet[0].antwort.id);
  ASSERT_EQ(notiz.status, 200) << notiz.koerper;
  EXPECT_EQ(json(notiz)["id"], gesendet[1].antwort.id);
  // One transaction: no chat row shows the time of a message the archive lacks.
  EXPECT_TRUE(t.chats().empty());
  EXPECT_EQ(t.b.speicher->Zahlen(), (archiv::Anzahlen{0, 0}));
  EXPECT_EQ(gemeldet,
            "[archiv] Fehler: Die gesendete Nachricht " + gesendet[0].antwort.id +
                " fehlt im Archiv: kein Platz\n"
                "[archiv] Fehler: Die gesendete Nachricht " + gesendet[1].antwort.id +
                " fehlt im Archiv: kein Platz\n");

  // A store closed for shutdown or erasure is no fault to report.
  (void)t.b.speicher->Close();
  ::testing::internal::CaptureStderr();
  Anfrage spaet = anfrage("POST", {}, koerper("4917099@s.whatsapp.net", "hi"));
  EXPECT_EQ(sendenRoute(t.b, spaet).status, 200);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Senden, FehlschlagUndFristLassenKeineZeile) {
  TestBruecke t;
  t.klient->sendenFehler = "server returned error 479";
  Anfrage a = anfrage("POST", {}, koerper("4917099@s.whatsapp.net", "hi"));
  EXPECT_EQ(fehlerText(sendenRoute(t.b, a)),
            R"(502 {"code":"senden","ok":false,"text":"server returned error 479"})");
  t.klient->sendenFehler.clear();
  t.klient->sendenVerzoegerung = std::chrono::seconds(10);
  auto ergebnis = sendenMitFrist(t.b, "4917099@s.whatsapp.net", "hi", std::chrono::milliseconds(20));
  ASSERT_FALSE(ergebnis);
  EXPECT_EQ(ergebnis.error(), "context deadline exceeded");
  EXPECT_TRUE(t.chats().empty());
  EXPECT_EQ(t.b.speicher->Zahlen().nachrichten, 0);
}

TEST(Senden, OhneEigeneAdresseIstDerAbsenderLeer) {
  TestBruecke t;
  t.geraet->eigen.reset();
  auto ergebnis = t.b.senden("4917099@s.whatsapp.net", "hi");
  ASSERT_TRUE(ergebnis);
  EXPECT_EQ(t.nachrichten("4917099@s.whatsapp.net").at(0).absender, "");
}

}  // namespace
}  // namespace talsteg
