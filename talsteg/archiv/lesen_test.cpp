// The read routes on their handlers: parameters, limits, fall-backs and error replies.
#include <gtest/gtest.h>

#include "talsteg/api/routen.h"
#include "talsteg/archiv/test_bruecke.h"

namespace talsteg {
namespace {

using test::anfrage;
using test::fehlerText;
using test::json;
using test::TestBruecke;

class Lesen : public ::testing::Test {
 protected:
  void nachricht(const std::string& chat, const std::string& id, std::int64_t zeit, const std::string& text) {
    archiv::Nachricht n;
    n.chat = chat;
    n.id = id;
    n.zeit = zeit;
    n.text = text;
    ASSERT_TRUE(t.b.speicher->Nachricht(n, "", std::nullopt));
    ASSERT_TRUE(t.b.speicher->Chat(chat, "", false, zeit));
  }
  std::vector<std::string> ids(const Antwort& a, const char* schluessel = "nachrichten") {
    EXPECT_EQ(a.status, 200) << a.koerper;
    std::vector<std::string> liste;
    const gemeinsam::Json antwort = json(a);
    for (const auto& n : antwort[schluessel]) liste.push_back(n.contains("id") ? n["id"] : n["jid"]);
    return liste;
  }
  TestBruecke t;
};

TEST_F(Lesen, ChatsNeuesteZuerstMitVorschauUndLimits) {
  for (int i = 0; i < 120; ++i) {
    nachricht("49" + std::to_string(1000 + i) + "@s.whatsapp.net", "M", 1000 + i, "Text " + std::to_string(i));
  }
  Anfrage ohne = anfrage("GET");
  auto alle = json(chatsRoute(*t.b.speicher, ohne));
  ASSERT_EQ(alle["chats"].size(), 20u);
  EXPECT_EQ(alle["chats"][0]["jid"], "491119@s.whatsapp.net");
  EXPECT_EQ(alle["chats"][0]["vorschau"], "Text 119");
  EXPECT_EQ(alle["chats"][19]["jid"], "491100@s.whatsapp.net");
  struct {
    std::vector<std::pair<std::string, std::string>> parameter;
    std::size_t anzahl;
  } faelle[] = {
      {{{"limit", "0"}}, 20},        {{{"limit", "-5"}}, 20},  {{{"limit", "abc"}}, 20},
      {{{"limit", "500"}}, 100},     {{{"limit", "3"}, {"limit", "50"}}, 3},
      {{{"suche", "   "}, {"limit", "100"}}, 100},
      {{{"suche", " 49111 "}}, 10},  {{{"suche", "nichts"}}, 0},
  };
  for (auto& f : faelle) {
    Anfrage a = anfrage("GET", f.parameter);
    auto antwort = chatsRoute(*t.b.speicher, a);
    EXPECT_EQ(ids(antwort, "chats").size(), f.anzahl) << f.parameter.at(0).first << "=" << f.parameter.at(0).second;
  }
  Anfrage leer = anfrage("GET", {{"suche", "nichts"}});
  EXPECT_EQ(chatsRoute(*t.b.speicher, leer).koerper, "{\"chats\":[]}\n");
}

TEST_F(Lesen, NachrichtenSeitenweiseRueckwaertsOhneWiederholung) {
  for (int i = 1; i <= 70; ++i) nachricht("a@s.whatsapp.net", "M" + std::to_string(i), i * 10, "t");
  nachricht("b@s.whatsapp.net", "B1", 5, "t");
  std::vector<std::string> gesehen;
  std::string vor = "abc";  // not a number: the newest messages
  for (;;) {
    Anfrage a = anfrage("GET", {{"chat", "a@s.whatsapp.net"}, {"vor", vor}, {"limit", "30"}});
    auto seite = json(nachrichtenRoute(*t.b.speicher, a))["nachrichten"];
    if (seite.empty()) break;
    for (auto it = seite.rbegin(); it != seite.rend(); ++it) gesehen.push_back((*it)["id"]);
    vor = std::to_string(seite[0]["zeit"].get<std::int64_t>());
    EXPECT_LT(seite[0]["zeit"], seite[seite.size() - 1]["zeit"]);  // oldest first
  }
  ASSERT_EQ(gesehen.size(), 70u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(gesehen[i], "M" + std::to_string(70 - i));

  struct {
    std::vector<std::pair<std::string, std::string>> parameter;
    std::size_t anzahl;
  } faelle[] = {
      {{{"chat", "a@s.whatsapp.net"}}, 30},
      {{{"chat", "a@s.whatsapp.net"}, {"limit", "1000"}}, 70},
      {{{"chat", "a@s.whatsapp.net"}, {"vor", "99999999999999999999"}}, 30},
      {{{"chat", "a@s.whatsapp.net"}, {"vor", "-99999999999999999999"}}, 0},
      {{{"chat", "a@s.whatsapp.net"}, {"vor", "+105"}, {"limit", "200"}}, 10},
      {{{"chat", "unbekannt@s.whatsapp.net"}}, 0},
  };
  for (auto& f : faelle) {
    Anfrage a = anfrage("GET", f.parameter);
    EXPECT_EQ(ids(nachrichtenRoute(*t.b.speicher, a)).size(), f.anzahl);
  }
}

TEST_F(Lesen, NachrichtenOhneChat) {
  for (auto parameter : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"chat", ""}, {"limit", "5"}, {"vor", "10"}}, {{"Chat", "a@s.whatsapp.net"}}}) {
    Anfrage a = anfrage("GET", parameter);
    EXPECT_EQ(fehlerText(nachrichtenRoute(*t.b.speicher, a)), R"(400 {"code":"chat","ok":false,"text":"Chat fehlt."})");
  }
}

TEST_F(Lesen, SucheMitLikeRegelnUndMindestensZweiZeichen) {
  nachricht("a@s.whatsapp.net", "P", 1, "Rabatt 50% heute");
  nachricht("a@s.whatsapp.net", "Q", 2, "Rabatt 500 heute");
  nachricht("a@s.whatsapp.net", "U", 3, "a_b und axb");
  nachricht("b@s.whatsapp.net", "H", 4, "Das HAUS am See");
  nachricht("b@s.whatsapp.net", "Ä", 5, "Ärger äbend");
  struct {
    std::vector<std::pair<std::string, std::string>> parameter;
    std::vector<std::string> ids;
  } faelle[] = {
      {{{"q", "50%"}}, {"P"}},
      {{{"q", "a_b"}}, {"U"}},
      {{{"q", "haus"}}, {"H"}},
      {{{"q", "  haus  "}}, {"H"}},
      {{{"q", "äb"}}, {"Ä"}},
      {{{"q", "Rabatt"}}, {"Q", "P"}},
      {{{"q", "Rabatt"}, {"limit", "1"}}, {"Q"}},
      {{{"q", "Rabatt"}, {"limit", "0"}}, {"Q", "P"}},
      {{{"q", "Rabatt"}, {"chat", "b@s.whatsapp.net"}}, {}},
      {{{"q", "heute"}, {"chat", "a@s.whatsapp.net"}}, {"Q", "P"}},
      {{{"q", "ab"}}, {"Q", "P"}},
  };
  for (auto& f : faelle) {
    Anfrage a = anfrage("GET", f.parameter);
    EXPECT_EQ(ids(sucheRoute(*t.b.speicher, a)), f.ids) << f.parameter.at(0).second;
  }
  Anfrage leer = anfrage("GET", {{"q", "zz"}});
  EXPECT_EQ(sucheRoute(*t.b.speicher, leer).koerper, "{\"nachrichten\":[]}\n");
  for (const char* q : {"", "a", " a ", "ä", "\xc3"}) {
    Anfrage a = anfrage("GET", {{"q", q}});
    EXPECT_EQ(fehlerText(sucheRoute(*t.b.speicher, a)), R"(400 {"code":"suche","ok":false,"text":"Suchwort zu kurz."})") << q;
  }
}

TEST_F(Lesen, SpeicherfehlerWirdZu500MitDemText) {
  ASSERT_TRUE(t.b.speicher->Close());
  Anfrage chats = anfrage("GET");
  Anfrage nachrichten = anfrage("GET", {{"chat", "a@s.whatsapp.net"}});
  Anfrage suche = anfrage("GET", {{"q", "ab"}});
  for (const Antwort& antwort : {chatsRoute(*t.b.speicher, chats), nachrichtenRoute(*t.b.speicher, nachrichten), sucheRoute(*t.b.speicher, suche)}) {
    EXPECT_EQ(fehlerText(antwort), R"(500 {"code":"speicher","ok":false,"text":"database is closed"})");
  }
}

}  // namespace
}  // namespace talsteg
