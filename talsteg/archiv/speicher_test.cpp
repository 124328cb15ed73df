#include "talsteg/archiv/speicher.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/test_ordner.h"

namespace archiv {
namespace {

using gemeinsam::keineZeit;

class SpeicherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = OeffneSpeicher(ordner.datei("nachrichten.db"));
    ASSERT_TRUE(s) << s.error().text;
    speicher = std::move(*s);
  }

  archiv::Nachricht nachricht(std::string chat, std::string id, std::int64_t zeit,
                              std::string text = "") {
    archiv::Nachricht n;
    n.chat = std::move(chat);
    n.id = std::move(id);
    n.zeit = zeit;
    n.text = std::move(text);
    return n;
  }

  void schreibe(const archiv::Nachricht& n, std::string_view mime = "",
                std::optional<std::string_view> medien = std::nullopt) {
    auto r = speicher->Nachricht(n, mime, medien);
    ASSERT_TRUE(r) << r.error().text;
  }

  std::map<std::string, archiv::Chat> alleChats() {
    auto chats = speicher->Chats("", 1000);
    EXPECT_TRUE(chats) << chats.error().text;
    std::map<std::string, archiv::Chat> nachJid;
    for (auto& c : chats.value_or(std::vector<archiv::Chat>{})) {
      nachJid[c.jid] = c;
    }
    return nachJid;
  }

  std::vector<std::string> ids(const std::expected<std::vector<archiv::Nachricht>, Fehler>& r) {
    EXPECT_TRUE(r) << r.error().text;
    std::vector<std::string> liste;
    for (const auto& n : r.value_or(std::vector<archiv::Nachricht>{})) {
      liste.push_back(n.id);
    }
    return liste;
  }

  TestOrdner ordner;
  std::unique_ptr<Speicher> speicher;
};

TEST_F(SpeicherTest, ChatUpsertKeepsNamesAndNewestTime) {
  struct Schreiben {
    std::string name;
    bool gruppe;
    std::int64_t letzte;
  };
  struct Fall {
    std::string jid;
    std::vector<Schreiben> schreiben;
    archiv::Chat erwartet;
  };
  const Fall faelle[] = {
      {"neu@s.whatsapp.net", {{"Anna", false, 1000}}, {"neu@s.whatsapp.net", "Anna", false, 1000, ""}},
      {"name@g.us", {{"Alt", true, 1000}, {"", false, 1000}},
       {"name@g.us", "Alt", false, 1000, ""}},
      {"umbenannt@g.us", {{"Alt", true, 1000}, {"Neu", true, 1000}},
       {"umbenannt@g.us", "Neu", true, 1000, ""}},
      {"spaeter@g.us", {{"", false, 1000}, {"Später", true, 500}},
       {"spaeter@g.us", "Später", true, 1000, ""}},
      {"zurueck@s.whatsapp.net", {{"", false, 3000}, {"", false, 2000}, {"", false, keineZeit}},
       {"zurueck@s.whatsapp.net", "", false, 3000, ""}},
      {"vor@s.whatsapp.net", {{"", false, keineZeit}, {"", false, 2500}},
       {"vor@s.whatsapp.net", "", false, 2500, ""}},
      {"ohnezeit@s.whatsapp.net", {{"Ohne", false, keineZeit}},
       {"ohnezeit@s.whatsapp.net", "Ohne", false, keineZeit, ""}},
  };
  for (const auto& f : faelle) {
    for (const auto& s : f.schreiben) {
      ASSERT_TRUE(speicher->Chat(f.jid, s.name, s.gruppe, s.letzte));
    }
  }
  auto chats = alleChats();
  for (const auto& f : faelle) {
    EXPECT_EQ(chats[f.jid], f.erwartet) << f.jid;
    EXPECT_EQ(speicher->ChatName(f.jid), f.erwartet.name) << f.jid;
  }
  EXPECT_EQ(speicher->ChatName("unbekannt@s.whatsapp.net"), "");

  // Newest letzte first; the chat that only ever had no time comes last, after negative
  // and zero times.
  ASSERT_TRUE(speicher->Chat("null@s.whatsapp.net", "", false, 0));
  ASSERT_TRUE(speicher->Chat("negativ@s.whatsapp.net", "", false, -5));
  auto liste = speicher->Chats("", 100);
  ASSERT_TRUE(liste);
  std::vector<std::string> reihe;
  for (const auto& c : *liste) {
    reihe.push_back(c.jid);
  }
  EXPECT_EQ(reihe.front(), "zurueck@s.whatsapp.net");
  EXPECT_EQ(reihe.back(), "ohnezeit@s.whatsapp.net");
  EXPECT_EQ(reihe.at(reihe.size() - 2), "negativ@s.whatsapp.net");
  auto zwei = speicher->Chats("", 2);
  ASSERT_TRUE(zwei);
  EXPECT_EQ(zwei->size(), 2u);
}

TEST_F(SpeicherTest, MessageUpsertChangesOnlyTextSenderNameAndMedia) {
  struct Fall {
    std::string name;
    archiv::Nachricht zweite;  // chat and id are filled in
    std::optional<std::string> zweiteMedien;
    std::string erwarteterText, erwarteterName;
    std::optional<std::string> erwarteteMedien;
  };
  const archiv::Nachricht erste{"", "ignoriert", "", "4917", "Ben", true, 1000, "erst",
                                "sprachnachricht", 12};
  const Fall faelle[] = {
      {"leerer Text behält", {"", "", "", "4917", "", true, 1, "", "", 0}, std::nullopt, "erst",
       "Ben", "M1"},
      {"neuer Text ersetzt",
       {"", "", "", "4917", "Carla", true, 2000, "neu", "bild", 3},
       std::nullopt, "neu", "Carla", "M1"},
      {"neue Medien ersetzen", {"", "", "", "4917", "", true, 1, "", "", 0}, "M2", "erst", "Ben",
       "M2"},
  };
  int nr = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const std::string chat = "c" + std::to_string(nr++) + "@s.whatsapp.net";
    auto a = erste;
    a.chat = chat;
    a.id = "ID";
    schreibe(a, "audio/ogg", "M1");
    auto b = f.zweite;
    b.chat = chat;
    b.id = "ID";
    b.chatName = "nie gespeichert";
    schreibe(b, "image/png",
             f.zweiteMedien ? std::optional<std::string_view>(*f.zweiteMedien) : std::nullopt);

    auto liste = speicher->Nachrichten(chat, 0, 10);
    ASSERT_TRUE(liste);
    ASSERT_EQ(liste->size(), 1u);
    const archiv::Nachricht erwartet{chat, "", "ID", "4917", f.erwarteterName, true, 1000,
                                     f.erwarteterText, "sprachnachricht", 12};
    EXPECT_EQ(liste->front(), erwartet);
    auto m = speicher->Medien(chat, "ID");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (MedienDaten{"sprachnachricht", "audio/ogg", 12, f.erwarteteMedien}));
  }
}

TEST_F(SpeicherTest, LikeMatchesTheSearchTextLiterally) {
  const std::pair<std::string, std::string> texte[] = {
      {"p1", "50%"},        {"p2", "50 Prozent"}, {"u1", "a_b"},   {"u2", "axb"},
      {"b1", "C:\\pfad"},   {"b2", "C:pfad"},     {"h1", "HAUS"},  {"h2", "Haus am See"},
      {"ae1", "Äpfel"},     {"ae2", "äpfel"},
  };
  std::int64_t zeit = 1;
  for (const auto& [id, text] : texte) {
    schreibe(nachricht("x@s.whatsapp.net", id, zeit++, text));
  }
  struct Fall {
    std::string suchtext;
    std::vector<std::string> erwartet;  // newest first
  };
  const Fall faelle[] = {
      {"50%", {"p1"}},
      {"a_b", {"u1"}},
      {"\\", {"b1"}},
      {"haus", {"h2", "h1"}},
      {"ä", {"ae2"}},
      {"Ä", {"ae1"}},
      {"%", {"p1"}},
      {"_", {"u1"}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(ids(speicher->Suche(f.suchtext, "", 100)), f.erwartet) << f.suchtext;
  }

  ASSERT_TRUE(speicher->Chat("1@g.us", "HAUS", true, 1));
  ASSERT_TRUE(speicher->Chat("2@g.us", "Äpfel", true, 2));
  ASSERT_TRUE(speicher->Chat("491701234@s.whatsapp.net", "", false, 3));
  const std::pair<std::string, std::vector<std::string>> chatFaelle[] = {
      {"haus", {"1@g.us"}},
      {"ä", {}},
      {"Ä", {"2@g.us"}},
      {"1701", {"491701234@s.whatsapp.net"}},
      {"G.US", {"2@g.us", "1@g.us"}},
      {"", {"491701234@s.whatsapp.net", "2@g.us", "1@g.us"}},
  };
  for (const auto& [suchtext, erwartet] : chatFaelle) {
    auto chats = speicher->Chats(suchtext, 100);
    ASSERT_TRUE(chats) << chats.error().text;
    std::vector<std::string> jids;
    for (const auto& c : *chats) {
      jids.push_back(c.jid);
    }
    EXPECT_EQ(jids, erwartet) << suchtext;
  }
}

TEST_F(SpeicherTest, PreviewIsTheNewestTextCutAfter120CodePoints) {
  const std::string ue = "\xc3\xbc";  // ü
  auto mal = [](const std::string& teil, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      s += teil;
    }
    return s;
  };
  struct Fall {
    std::string text, vorschau;
  };
  const Fall faelle[] = {
      {mal("x", 120), mal("x", 120)},
      {mal("x", 121), mal("x", 120) + "\u2026"},
      {mal(ue, 120), mal(ue, 120)},
      {mal(ue, 121), mal(ue, 120) + "\u2026"},
      {"\xff" + mal("a", 119), "\xff" + mal("a", 119)},
      {"\xff" + mal("a", 120), "\uFFFD" + mal("a", 119) + "\u2026"},
      {"", ""},
  };
  int nr = 0;
  for (const auto& f : faelle) {
    const std::string jid = "v" + std::to_string(nr++) + "@s.whatsapp.net";
    ASSERT_TRUE(speicher->Chat(jid, "", false, 1));
    schreibe(nachricht(jid, "neu", 2000, f.text));
    schreibe(nachricht(jid, "alt", 1000, "älter, aber später geschrieben"));
  }
  ASSERT_TRUE(speicher->Chat("leer@s.whatsapp.net", "", false, 1));
  auto chats = alleChats();
  nr = 0;
  for (const auto& f : faelle) {
    EXPECT_EQ(chats["v" + std::to_string(nr++) + "@s.whatsapp.net"].vorschau, f.vorschau)
        << f.text;
  }
  EXPECT_EQ(chats["leer@s.whatsapp.net"].vorschau, "");
}

TEST_F(SpeicherTest, NachrichtenPagesBackwardsOldestFirst) {
  ASSERT_TRUE(speicher->Chat("a@s.whatsapp.net", "Anna", false, 50));
  for (int i = 1; i <= 5; ++i) {
    schreibe(nachricht("a@s.whatsapp.net", "a" + std::to_string(i), i * 10, "t"));
  }
  schreibe(nachricht("b@s.whatsapp.net", "b1", 35, "t"));
  struct Fall {
    std::int64_t vor, limit;
    std::vector<std::string> erwartet;
  };
  const Fall faelle[] = {
      {0, 2, {"a4", "a5"}}, {40, 2, {"a2", "a3"}}, {20, 2, {"a1"}},
      {10, 2, {}},          {0, 100, {"a1", "a2", "a3", "a4", "a5"}}, {35, 100, {"a1", "a2", "a3"}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(ids(speicher->Nachrichten("a@s.whatsapp.net", f.vor, f.limit)), f.erwartet)
        << "vor " << f.vor << " limit " << f.limit;
  }
  auto mitName = speicher->Nachrichten("a@s.whatsapp.net", 0, 1);
  ASSERT_TRUE(mitName);
  EXPECT_EQ(mitName->front().chatName, "Anna");
  auto ohneChat = speicher->Nachrichten("b@s.whatsapp.net", 0, 1);
  ASSERT_TRUE(ohneChat);
  EXPECT_EQ(ohneChat->front().chatName, "");
}

TEST_F(SpeicherTest, SucheIsNewestFirstInOneOrAllChats) {
  schreibe(nachricht("1@g.us", "x1", 10, "Termin am Montag"));
  schreibe(nachricht("2@g.us", "x2", 30, "Termin verschoben"));
  schreibe(nachricht("1@g.us", "x3", 20, "kein Treffer"));
  schreibe(nachricht("1@g.us", "x4", 40, "neuer Termin"));
  const std::tuple<std::string, std::string, std::int64_t, std::vector<std::string>> faelle[] = {
      {"Termin", "", 10, {"x4", "x2", "x1"}},
      {"Termin", "", 2, {"x4", "x2"}},
      {"Termin", "1@g.us", 10, {"x4", "x1"}},
      {"Termin", "1@g", 10, {}},
      {"", "", 10, {"x4", "x2", "x3", "x1"}},
  };
  for (const auto& [suchtext, chat, limit, erwartet] : faelle) {
    EXPECT_EQ(ids(speicher->Suche(suchtext, chat, limit)), erwartet) << suchtext << " " << chat;
  }
}

TEST_F(SpeicherTest, MedienOfTextRowsAndPresentButEmptyBytes) {
  schreibe(nachricht("a@s.whatsapp.net", "text", 1, "Hallo"));
  auto text = speicher->Medien("a@s.whatsapp.net", "text");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, (MedienDaten{"", "", 0, std::nullopt}));

  auto audio = nachricht("a@s.whatsapp.net", "audio", 2);
  audio.art = "audio";
  audio.sekunden = 4;
  const std::string bytes("\x00\x01\xff", 3);
  schreibe(audio, "audio/mpeg", bytes);
  auto m = speicher->Medien("a@s.whatsapp.net", "audio");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (MedienDaten{"audio", "audio/mpeg", 4, bytes}));

  schreibe(nachricht("a@s.whatsapp.net", "leer", 3), "", std::string_view{});
  auto leer = speicher->Medien("a@s.whatsapp.net", "leer");
  ASSERT_TRUE(leer);
  EXPECT_EQ(leer->medien, std::optional<std::string>(""));
}

TEST_F(SpeicherTest, EmptyResultsAreEmptyListsAndZahlenCountsRows) {
  for (const auto& r : {speicher->Nachrichten("a@s.whatsapp.net", 0, 10),
                        speicher->Suche("x", "", 10), speicher->Suche("", "", 10)}) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
  }
  auto chats = speicher->Chats("", 10);
  ASSERT_TRUE(chats);
  EXPECT_TRUE(chats->empty());
  EXPECT_EQ(speicher->Zahlen(), (Anzahlen{0, 0}));

  ASSERT_TRUE(speicher->Chat("a@s.whatsapp.net", "", false, 1));
  schreibe(nachricht("a@s.whatsapp.net", "1", 1));
  schreibe(nachricht("a@s.whatsapp.net", "1", 2));
  schreibe(nachricht("b@s.whatsapp.net", "1", 1));
  EXPECT_EQ(speicher->Zahlen(), (Anzahlen{1, 2}));
}

TEST_F(SpeicherTest, ReopeningKeepsTheArchiveInWalMode) {
  schreibe(nachricht("a@s.whatsapp.net", "1", 1, "bleibt"));
  EXPECT_TRUE(std::filesystem::exists(ordner.datei("nachrichten.db-wal")));
  ASSERT_TRUE(speicher->Close());
  auto wieder = OeffneSpeicher(ordner.datei("nachrichten.db"));
  ASSERT_TRUE(wieder) << wieder.error().text;
  EXPECT_EQ(ids((*wieder)->Suche("bleibt", "", 10)), std::vector<std::string>{"1"});
}

// error paths

TEST_F(SpeicherTest, MedienOfAnUnknownRowIsNichtGefunden) {
  schreibe(nachricht("a@s.whatsapp.net", "1", 1));
  for (const auto& [chat, id] : {std::pair{"a@s.whatsapp.net", "2"}, {"b@s.whatsapp.net", "1"}}) {
    auto m = speicher->Medien(chat, id);
    ASSERT_FALSE(m);
    EXPECT_TRUE(istNichtGefunden(m.error()));
    EXPECT_EQ(m.error(), nichtGefunden);
    EXPECT_EQ(m.error().text, "nicht gefunden");
  }
}

TEST_F(SpeicherTest, OverlongLikePatternFailsWithTheDatabasesError) {
  ASSERT_TRUE(speicher->Chat("a@s.whatsapp.net", "Anna", false, 1));
  schreibe(nachricht("a@s.whatsapp.net", "1", 1, "Hallo"));
  // The pattern is the text plus two "%": 50000 bytes is the limit.
  const std::string passt(49998, 'x');
  EXPECT_TRUE(speicher->Chats(passt, 10));
  EXPECT_TRUE(speicher->Suche(passt, "", 10));
  const std::string zuLang(49999, 'x');
  auto chats = speicher->Chats(zuLang, 10);
  auto suche = speicher->Suche(zuLang, "", 10);
  ASSERT_FALSE(chats);
  ASSERT_FALSE(suche);
  for (const Fehler* f : {&chats.error(), &suche.error()}) {
    EXPECT_EQ(f->text, "LIKE or GLOB pattern too complex");
    EXPECT_EQ(f->art, FehlerArt::datenbank);
  }
  // The statements are reset after the failure and keep working.
  EXPECT_EQ(ids(speicher->Suche("Hal", "", 10)), std::vector<std::string>{"1"});
}

TEST_F(SpeicherTest, EveryOperationAfterCloseFailsAsClosed) {
  ASSERT_TRUE(speicher->Chat("a@s.whatsapp.net", "Anna", false, 1));
  schreibe(nachricht("a@s.whatsapp.net", "1", 1));
  ASSERT_TRUE(speicher->Close());
  EXPECT_TRUE(speicher->Close());

  const std::vector<Fehler> fehler = {
      fehlerVon(speicher->Chat("a@s.whatsapp.net", "", false, 1)),
      fehlerVon(speicher->Nachricht(nachricht("a@s.whatsapp.net", "2", 2), "", std::nullopt)),
      fehlerVon(speicher->Chats("", 10)),
      fehlerVon(speicher->Nachrichten("a@s.whatsapp.net", 0, 10)),
      fehlerVon(speicher->Suche("", "", 10)),
      fehlerVon(speicher->Medien("a@s.whatsapp.net", "1")),
  };
  for (const auto& f : fehler) {
    EXPECT_EQ(f, (Fehler{FehlerArt::geschlossen, "database is closed", 0}));
  }
  EXPECT_EQ(speicher->ChatName("a@s.whatsapp.net"), "");
  EXPECT_EQ(speicher->Zahlen(), (Anzahlen{0, 0}));
}

TEST(OeffneSpeicher, FailsWithSqlitesMessageAndLeavesNothingOpen) {
  TestOrdner ordner;
  {
    std::ofstream kaputt(ordner.datei("kaputt.db"), std::ios::binary);
    kaputt << std::string(4096, 'k');
  }
  const std::pair<std::string, std::string> faelle[] = {
      {ordner.datei("fehlt/nachrichten.db"), "unable to open database file"},
      {ordner.datei("kaputt.db"), "file is not a database"},
  };
  for (const auto& [pfad, text] : faelle) {
    auto s = OeffneSpeicher(pfad);
    ASSERT_FALSE(s) << pfad;
    EXPECT_EQ(s.error().text, text);
  }
}

}  // namespace
}  // namespace archiv
