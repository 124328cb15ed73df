// The self-chat channel on the bridge: which events become notes, GET /selbst and the body
// rules of POST /selbst/senden.
#include <gtest/gtest.h>

#include "talsteg/api/routen.h"
#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

using test::anfrage;
using test::fehlerText;
using test::json;
using test::TestBruecke;

// The account is 4915112345678, the bridge is its device 7, the phone device 0, lid 99887766.
const char* kSelbst = "4915112345678@s.whatsapp.net";
const char* kHandy = "4915112345678@s.whatsapp.net";

struct Fall {
  const char* name;
  const char* chat;
  const char* absender;
  bool vonMir;
  bool bearbeitet;
  const char* inhalt;
  bool gelistet;
};

const Fall kFaelle[] = {
    {"notiz vom handy", kSelbst, kHandy, true, false, R"({"conversation":"Milch kaufen"})", true},
    {"notiz von anderem geraet", kSelbst, "4915112345678:3@s.whatsapp.net", true, false, R"({"conversation":"vom Laptop"})", true},
    {"notiz mit geraet im chat", "4915112345678:2@s.whatsapp.net", kHandy, true, false, R"({"conversation":"x"})", true},
    {"notiz ueber lid", "99887766@lid", "99887766@lid", true, false, R"({"conversation":"per lid"})", true},
    {"lid mit zuordnung", "12121@lid", kHandy, true, false, R"({"conversation":"per zuordnung"})", true},
    {"von der bruecke selbst", kSelbst, "4915112345678:7@s.whatsapp.net", true, false, R"({"conversation":"echo"})", false},
    {"bearbeitet", kSelbst, kHandy, true, true, R"({"conversation":"neu"})", false},
    {"anderer chat", "4917099@s.whatsapp.net", kHandy, true, false, R"({"conversation":"Milch kaufen"})", false},
    {"empfangen", kSelbst, "4917099@s.whatsapp.net", false, false, R"({"conversation":"fremd"})", false},
    {"fremdes lid", "31313@lid", kHandy, true, false, R"({"conversation":"x"})", false},
    {"gruppe", "120363@g.us", kHandy, true, false, R"({"conversation":"x"})", false},
    {"reaktion", kSelbst, kHandy, true, false, R"({"reactionMessage":{"text":"x"}})", false},
    {"ohne inhalt", kSelbst, kHandy, true, false, "", false},
};

TEST(SelbstMerken, NurNotizenDesKontosImEigenenChat) {
  for (const Fall& f : kFaelle) {
    SCOPED_TRACE(f.name);
    TestBruecke t;
    t.geraet->lidZu("12121@lid", kSelbst);
    auto e = TestBruecke::ereignis(f.chat, f.absender, "ID", f.inhalt, f.vonMir);
    e.isEdit = f.bearbeitet;
    t.b.speichereNachricht(e, "");
    t.b.selbstMerken(e);
    EXPECT_EQ(t.b.selbst->neue(0).nachrichten.size(), f.gelistet ? 1u : 0u);
  }
}

TEST(SelbstMerken, OhneEigeneAdresseOderLidNichts) {
  TestBruecke t;
  t.geraet->eigeneLid = {};
  t.b.selbstMerken(TestBruecke::ereignis("99887766@lid", kHandy, "A", R"({"conversation":"x"})", true));
  t.geraet->eigen.reset();
  t.b.selbstMerken(TestBruecke::ereignis(kSelbst, kHandy, "B", R"({"conversation":"x"})", true));
  EXPECT_TRUE(t.b.selbst->neue(0).nachrichten.empty());
}

TEST(SelbstMerken, NotizNachVerlorenerQuittungErneutGeliefertWirdNurEinmalGelistet) {
  TestBruecke t;
  const auto notiz = TestBruecke::ereignis(kSelbst, kHandy, "N1", R"({"conversation":"Milch"})", true);
  const auto andere = TestBruecke::ereignis(kSelbst, kHandy, "N2", R"({"conversation":"Brot"})", true);
  // The acknowledgement of N1 was lost: the service delivers it again, after N2.
  for (const auto* e : {&notiz, &andere, &notiz}) EXPECT_TRUE(t.b.ereignis(*e));
  const auto seite = t.b.selbst->neue(0);
  ASSERT_EQ(seite.nachrichten.size(), 2u);
  EXPECT_EQ(seite.nachrichten[0].id, "N1");
  EXPECT_EQ(seite.nachrichten[1].id, "N2");
  EXPECT_EQ(seite.letzte, 2);
  EXPECT_EQ(t.nachrichten(kSelbst).size(), 2u);
}

TEST(SelbstListe, NotizenMitLaufCursorUndNummer) {
  TestBruecke t;
  Anfrage erste = anfrage("GET");
  EXPECT_EQ(selbstListe(t.b, erste).koerper,
            R"({"lauf":")" + t.b.selbst->lauf() + R"(","letzte":0,"nachrichten":[],"nummer":"4915112345678"})" "\n");
  auto bild = TestBruecke::ereignis(kSelbst, kHandy, "F1",
                                    R"({"imageMessage":{"caption":"Quittung","contextInfo":{"isForwarded":true}}})",
                                    true, 1'765'000'001);
  auto sprache = TestBruecke::ereignis(kSelbst, kHandy, "S1", R"({"audioMessage":{"ptt":true,"seconds":3}})", true,
                                       1'765'000'002);
  auto text = TestBruecke::ereignis(kSelbst, kHandy, "T1", R"({"conversation":"Milch"})", true, 1'765'000'003);
  for (auto* e : {&bild, &sprache, &text}) {
    t.b.speichereNachricht(*e, "");
    t.b.selbstMerken(*e);
  }
  for (const char* nach : {"0", "abc", "", "-99999999999999999999"}) {
    Anfrage a = anfrage("GET", {{"nach", nach}});
    auto seite = json(selbstListe(t.b, a));
    EXPECT_EQ(seite["letzte"], 3);
    EXPECT_EQ(gemeinsam::jsonText(seite["nachrichten"]),
              R"([{"seq":1,"id":"F1","zeit":1765000001000,"text":"Quittung","weitergeleitet":true,"art":"bild"},)"
              R"({"seq":2,"id":"S1","zeit":1765000002000,"text":"","weitergeleitet":false,"art":"sprachnachricht"},)"
              R"({"seq":3,"id":"T1","zeit":1765000003000,"text":"Milch","weitergeleitet":false}])");
  }
  Anfrage spaeter = anfrage("GET", {{"nach", "2"}, {"nach", "0"}});
  EXPECT_EQ(json(selbstListe(t.b, spaeter))["nachrichten"].size(), 1u);
  Anfrage weit = anfrage("GET", {{"nach", "99999999999999999999"}});
  auto nichts = json(selbstListe(t.b, weit));
  EXPECT_EQ(nichts["letzte"], 3);
  EXPECT_EQ(nichts["nachrichten"], gemeinsam::Json::array());
  // The voice note was archived under the chat it arrived in, so it can be fetched.
  EXPECT_TRUE(t.b.speicher->Medien(kSelbst, "S1")->medien);
  t.geraet->eigen.reset();
  EXPECT_EQ(json(selbstListe(t.b, erste))["nummer"], "");
}

TEST(SelbstSenden, KoerperRegelnAlsTabelle) {
  const std::string json = R"(400 {"code":"eingabe","ok":false,"text":"JSON erforderlich."})";
  const std::string nurText = R"(400 {"code":"eingabe","ok":false,"text":"Nur Text (bis 4000 Zeichen), kein Ziel."})";
  std::string lang;
  for (int i = 0; i < 4001; ++i) lang += "ö";
  struct {
    std::string koerper;
    std::string typ;
    std::string erwartet;
  } faelle[] = {
      {R"({"text":"hi"})", "text/plain", json},
      {R"({"text":"hi"})", "Application/json", json},
      {"", "application/json", json},
      {"{", "application/json", json},
      {R"(["hi"])", "application/json", json},
      {R"("hi")", "application/json", json},
      {"42", "application/json", json},
      {"null", "application/json", nurText},
      {"{}", "application/json", nurText},
      {R"({"Text":"hi"})", "application/json", nurText},
      {R"({"text":"hi","chat":"4917099@s.whatsapp.net"})", "application/json", nurText},
      {R"({"text":"hi","x":null})", "application/json", nurText},
      {R"({"text":null})", "application/json", nurText},
      {R"({"text":5})", "application/json", nurText},
      {R"({"text":" \n "})", "application/json", nurText},
      {R"({"text":")" + lang + "\"}", "application/json", nurText},
  };
  TestBruecke t;
  for (const auto& f : faelle) {
    Anfrage a = anfrage("POST", {}, f.koerper, f.typ);
    EXPECT_EQ(fehlerText(selbstSenden(t.b, a)), f.erwartet) << f.koerper.substr(0, 60);
  }
  EXPECT_TRUE(t.klient->alleGesendet().empty());
}

TEST(SelbstSenden, AntwortWirdArchiviertAberNieGelistet) {
  TestBruecke t;
  const std::string text = std::string(3999, 'x') + "ö";
  Anfrage a = anfrage("POST", {}, R"({"text":")" + text + "\"}", "application/json; charset=utf-8");
  Antwort antwort = selbstSenden(t.b, a);
  ASSERT_EQ(antwort.status, 200) << antwort.koerper;
  auto reply = json(antwort);
  auto gesendet = t.klient->alleGesendet().at(0);
  EXPECT_EQ(gesendet.an.toString(), kSelbst);
  EXPECT_EQ(gesendet.nachricht.conversation(), text);
  EXPECT_EQ(reply, gemeinsam::karte({{"id", gesendet.antwort.id},
                                     {"zeit", gemeinsam::unixMillis(gesendet.antwort.timestamp)}}));
  auto zeilen = t.nachrichten(kSelbst);
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(zeilen[0], (archiv::Nachricht{kSelbst, "", reply["id"], "4915112345678", "", true, reply["zeit"], text,
                                          "", 0}));
  // Its echo comes back from another device of the account (the test cannot tell it from the
  // phone by device), and the id keeps it out of the list.
  auto echo = TestBruecke::ereignis(kSelbst, "4915112345678:3@s.whatsapp.net", reply["id"],
                                    R"({"conversation":"echo"})", true);
  t.b.speichereNachricht(echo, "");
  t.b.selbstMerken(echo);
  EXPECT_TRUE(t.b.selbst->neue(0).nachrichten.empty());
}

TEST(SelbstSenden, NichtVerbundenUndSendefehler) {
  struct {
    bool eigen;
    bool verbunden;
    bool angemeldet;
    const char* sendenFehler;
    const char* text;
  } faelle[] = {
      {false, true, true, "", "nicht verbunden"},
      {true, false, true, "", "nicht verbunden"},
      {true, true, false, "", "nicht verbunden"},
      {true, true, true, "server returned error 500", "server returned error 500"},
  };
  for (const auto& f : faelle) {
    TestBruecke t;
    if (!f.eigen) t.geraet->eigen.reset();
    t.klient->verbunden = f.verbunden;
    t.klient->angemeldet = f.angemeldet;
    t.klient->sendenFehler = f.sendenFehler;
    Anfrage a = anfrage("POST", {}, R"({"text":"hi"})");
    EXPECT_EQ(fehlerText(selbstSenden(t.b, a)),
              std::string(R"(502 {"code":"senden","ok":false,"text":")") + f.text + "\"}");
    EXPECT_TRUE(t.chats().empty());
  }
}

}  // namespace
}  // namespace talsteg
