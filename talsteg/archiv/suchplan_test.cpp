#include "talsteg/archiv/suchplan.h"

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "talsteg/archiv/speicher.h"
#include "talsteg/archiv/test_archiv.h"
#include "talsteg/archiv/test_ordner.h"

namespace archiv {
namespace {

using namespace std::string_literals;

std::vector<std::string> schluessel(const std::vector<Nachricht>& liste) {
  std::vector<std::string> s;
  for (const auto& n : liste) {
    s.push_back(n.chat + "/" + n.id + "/" + n.chatName + "/" + std::to_string(n.zeit) + "/" +
                n.text);
  }
  return s;
}

// Texts that differ only in ASCII case, only in non-ASCII case, carry LIKE's and FTS5's
// special characters, emoji, combining marks, invalid UTF-8, a NUL byte, and long texts.
std::vector<std::string> korpus() {
  std::string lang;
  for (int i = 0; i < 400; ++i) {
    lang += "Füllwort" + std::to_string(i) + " ";
  }
  return {
      "Ärger im Büro", "ärger im büro", "ÄRGER", "Straße", "STRASSE", "strasse",
      "Haus", "HAUS", "haus und HaUs", "50% Rabatt", "50_50", "a_b", "axb", "aXb",
      "C:\\pfad\\datei", "back\\slash", "emoji 😀 lacht", "😀😀😀", "café", "cafe\u0301",
      "\"zitat\" AND NEAR(x y) * ^anfang", "NEAR", "ab", "abc", "", "-x OR y-",
      "gr\xC3\xBC\x80n", "\xFF\xFE" "abc", "xyz\xC3", "vor"s + '\0' + "nach danach",
      lang + "Nadel im Heu", "Nadel " + lang, lang, "İstanbul", "istanbul", "ǅ ǆ Ǆ",
  };
}

std::vector<std::string> anfragen() {
  std::string langeAnfrage;
  for (int i = 100; i < 130; ++i) {
    langeAnfrage += "Füllwort" + std::to_string(i) + " ";
  }
  return {
      "a", "ä", "ab", "abc", "ABC", "Ärger", "ärger", "ÄRGER", "ärg", "rge", "Straße",
      "STRASSE", "strasse", "ss", "ß", "haus", "HAUS", "Haus und", "50%", "%", "_", "%_",
      "a_b", "\\", "\\pfad", "k\\s", "😀", "😀😀", "lacht", "café", "e\u0301", "cafe\u0301",
      "afé", "\"zitat\"", "\"", "AND", "NEAR(x", "NEAR", "*", "^anf", "(x y)", "-x OR",
      "gr\xC3\xBC", "grü", "\xC3\xBC\x80", "\x80n", "abc\xFF", "\xFF\xFE", "nach", "vor",
      "or"s + '\0' + "na", "Nadel", "Nadel im Heu", langeAnfrage, "Füllwort399 Nadel",
      "İst", "ist", "ǆ", "ǅ ǆ", "zz", "Rabatt", "t im b", "",
  };
}

class SuchplanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = OeffneSpeicher(ordner.datei("nachrichten.db"));
    ASSERT_TRUE(s) << s.error().text;
    speicher = std::move(*s);
    const auto texte = korpus();
    const std::vector<std::string> chats = {"a@s.whatsapp.net", "b@s.whatsapp.net",
                                            "c@g.us"};
    ASSERT_TRUE(speicher->Chat(chats[0], "Anna", false, 1));
    ASSERT_TRUE(speicher->Chat(chats[2], "Gruppe", true, 1));
    // Every text three times in different chats; every third time repeats the time before
    // it, so equal times must come out in the same order too.
    int nr = 0;
    for (int runde = 0; runde < 3; ++runde) {
      for (const auto& text : texte) {
        Nachricht n;
        n.chat = chats[static_cast<std::size_t>(nr + runde) % chats.size()];
        n.id = "m" + std::to_string(nr);
        n.zeit = 1000 + nr - (nr % 3 == 2 ? 1 : 0);
        n.text = text;
        ASSERT_TRUE(speicher->Nachricht(n, "", std::nullopt));
        ++nr;
      }
    }
    roh = std::make_unique<RohDb>(ordner.datei("nachrichten.db"));
    ASSERT_TRUE(roh->warteAufIndex());
  }

  TestOrdner ordner;
  std::unique_ptr<Speicher> speicher;
  std::unique_ptr<RohDb> roh;
};

// Every plan, whichever way its bounds send it, gives the plain statement's list.
TEST_F(SuchplanTest, EveryPlanGivesThePlainStatementsList) {
  auto anweisungen = bereiteSuche(roh->get());
  ASSERT_TRUE(anweisungen) << anweisungen.error().text;
  const std::int64_t gross = 1'000'000;
  const std::vector<std::pair<const char*, std::optional<Suchgrenzen>>> plaene = {
      {"berechnet", std::nullopt},
      {"gleich der Index", Suchgrenzen{0, 2.0, 0}},
      {"kurzer erster Gang", Suchgrenzen{3, 2.0, 0}},
      {"Zeitgang bevorzugt", Suchgrenzen{1, 1e18, gross}},
      {"Gang bricht ab, dann der Index", Suchgrenzen{1, 1e18, 2}},
  };
  std::set<Suchweg> wege;
  for (const auto& q : anfragen()) {
    for (const std::string chat : {"", "a@s.whatsapp.net", "c@g.us", "x@s.whatsapp.net"}) {
      for (const std::int64_t limit : {1, 2, 3, 30, 200}) {
        const auto erwartet = schluessel(roh->klareSuche(q, chat, limit));
        for (const auto& [name, grenzen] : plaene) {
          auto antwort = suche(roh->get(), *anweisungen, q, chat, limit, grenzen);
          ASSERT_TRUE(antwort) << antwort.error().text;
          EXPECT_EQ(schluessel(antwort->liste), erwartet)
              << "q=" << q << " chat=" << chat << " limit=" << limit << " plan=" << name;
          EXPECT_FALSE(antwort->indexPruefen);
          wege.insert(antwort->weg);
        }
        auto ueberSpeicher = speicher->Suche(q, chat, limit);
        ASSERT_TRUE(ueberSpeicher) << ueberSpeicher.error().text;
        EXPECT_EQ(schluessel(*ueberSpeicher), erwartet) << "q=" << q << " chat=" << chat;
      }
    }
  }
  EXPECT_EQ(wege, (std::set<Suchweg>{Suchweg::zeit, Suchweg::index}));

  // New messages wait for the next batch of the index; until then they are candidates
  // anyway.
  int nr = 0;
  for (const auto& text : korpus()) {
    Nachricht n;
    n.chat = "d@s.whatsapp.net";
    n.id = "spaet" + std::to_string(nr);
    n.zeit = 9000 + nr++;
    n.text = text;
    ASSERT_TRUE(speicher->Nachricht(n, "", std::nullopt));
  }
  for (const auto& q : anfragen()) {
    const auto erwartet = schluessel(roh->klareSuche(q, "", 200));
    auto antwort = suche(roh->get(), *anweisungen, q, "", 200, Suchgrenzen{0, 2.0, 0});
    ASSERT_TRUE(antwort) << antwort.error().text;
    EXPECT_EQ(schluessel(antwort->liste), erwartet) << "q=" << q;
  }
}

// A walk over all chats waits for the one running; a search the index serves and a walk
// within one chat do not.
TEST_F(SuchplanTest, WalksOverAllChatsRunOneAtATime) {
  std::mutex ganzerGang;
  auto anweisungen = bereiteSuche(roh->get());
  ASSERT_TRUE(anweisungen) << anweisungen.error().text;
  anweisungen->ganzerGang = &ganzerGang;
  std::unique_lock laeuft(ganzerGang);  // a walk is running

  for (const auto& [q, chat] : std::vector<std::pair<std::string, std::string>>{
           {"Nadel", ""}, {"ab", "a@s.whatsapp.net"}}) {
    auto antwort = std::async(std::launch::async, [&, q = q, chat = chat] {
      return suche(roh->get(), *anweisungen, q, chat, 30);
    });
    ASSERT_EQ(antwort.wait_for(std::chrono::seconds(30)), std::future_status::ready) << q;
    auto a = antwort.get();
    ASSERT_TRUE(a);
    EXPECT_EQ(schluessel(a->liste), schluessel(roh->klareSuche(q, chat, 30))) << q;
  }

  auto kurz = std::async(std::launch::async, [&] { return suche(roh->get(), *anweisungen, "ab", "", 30); });
  EXPECT_EQ(kurz.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  laeuft.unlock();
  auto a = kurz.get();
  ASSERT_TRUE(a) << a.error().text;
  EXPECT_EQ(schluessel(a->liste), schluessel(roh->klareSuche("ab", "", 30)));
}

TEST(IndexAnfrage, IsLiteralAndLeavesOutWhatTheIndexCannotServe) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> faelle = {
      {"ab", std::nullopt},
      {"abc", "\"abc\""},
      {"a\"b", "\"a\"\"b\""},
      {"NEAR(x", "\"NEAR(x\""},
      {"Ärger", "\"Ärger\""},
      {"ärg", "\"ärg\""},
      {"grü", std::nullopt},        // the ü is left out: two code points remain
      {"Straß", "\"Stra\""},
      {"abc\xFF", std::nullopt},    // invalid UTF-8
      {"ab"s + '\0' + "cd", std::nullopt},
      {"😀😀😀😀", "\"😀😀😀\""},
  };
  for (const auto& [q, erwartet] : faelle) {
    EXPECT_EQ(indexAnfrage(q), erwartet) << q;
  }
}

}  // namespace
}  // namespace archiv
