// The store's write of one message with its chat: both rows or neither, and a repeat of the
// same message changes nothing.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "talsteg/archiv/speicher.h"
#include "talsteg/archiv/test_ordner.h"

namespace archiv {
namespace {

class ChatUndNachrichtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = OeffneSpeicher(ordner.datei("nachrichten.db"));
    ASSERT_TRUE(s) << s.error().text;
    speicher = std::move(*s);
  }

  // Runs SQL on a second connection to the same file, as another program would.
  void nebenbei(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(ordner.datei("nachrichten.db").c_str(), &db), SQLITE_OK);
    // The store's index build holds the write lock for a batch now and then.
    sqlite3_busy_timeout(db, 5000);
    char* fehler = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &fehler), SQLITE_OK) << fehler;
    sqlite3_free(fehler);
    sqlite3_close(db);
  }

  static archiv::Nachricht nachricht(std::string id, std::int64_t zeit, std::string text) {
    archiv::Nachricht n;
    n.chat = "4917@s.whatsapp.net";
    n.id = std::move(id);
    n.absender = "4917";
    n.absenderName = "Bea";
    n.zeit = zeit;
    n.text = std::move(text);
    return n;
  }

  TestOrdner ordner;
  std::unique_ptr<Speicher> speicher;
};

TEST_F(ChatUndNachrichtTest, SchreibtBeideZeilenUndEineWiederholungAendertNichts) {
  const auto n = nachricht("M1", 2000, "Hallo");
  for (int mal = 0; mal < 3; ++mal) {
    auto r = speicher->ChatUndNachricht("Bea", false, n, "", std::nullopt);
    ASSERT_TRUE(r) << r.error().text;
  }
  EXPECT_EQ(speicher->Zahlen(), (Anzahlen{1, 1}));
  auto chats = speicher->Chats("", 10);
  ASSERT_TRUE(chats && chats->size() == 1);
  EXPECT_EQ((*chats)[0].name, "Bea");
  EXPECT_EQ((*chats)[0].letzte, 2000);
  EXPECT_EQ((*chats)[0].vorschau, "Hallo");
  auto zeilen = speicher->Nachrichten(n.chat, 0, 10);
  ASSERT_TRUE(zeilen && zeilen->size() == 1);
  EXPECT_EQ((*zeilen)[0].text, "Hallo");
  EXPECT_EQ((*zeilen)[0].absenderName, "Bea");
}

// error paths

TEST_F(ChatUndNachrichtTest, EineAbgelehnteNachrichtHinterlaesstKeineChatZeile) {
  ASSERT_TRUE(speicher->ChatUndNachricht("Bea", false, nachricht("M1", 1000, "alt"), "", std::nullopt));
  nebenbei(
      "CREATE TRIGGER voll BEFORE INSERT ON nachrichten BEGIN SELECT RAISE(ABORT, 'kein Platz'); END;");

  // A new chat and a newer message of a known chat: neither chat row changes.
  auto neu = nachricht("N1", 5000, "neu");
  neu.chat = "4918@s.whatsapp.net";
  for (const auto& n : {neu, nachricht("M2", 9000, "neuer")}) {
    auto r = speicher->ChatUndNachricht("Bo", false, n, "", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "kein Platz");
  }
  EXPECT_EQ(speicher->Zahlen(), (Anzahlen{1, 1}));
  auto chats = speicher->Chats("", 10);
  ASSERT_TRUE(chats && chats->size() == 1);
  EXPECT_EQ((*chats)[0].letzte, 1000);
  EXPECT_EQ((*chats)[0].name, "Bea");

  // No transaction stays open: once the cause is gone the same write goes through, and other
  // writes were never held up.
  ASSERT_TRUE(speicher->Chat("4919@s.whatsapp.net", "Cy", false, 1));
  nebenbei("DROP TRIGGER voll;");
  auto r = speicher->ChatUndNachricht("Bo", false, neu, "", std::nullopt);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(speicher->Zahlen(), (Anzahlen{3, 2}));
}

}  // namespace
}  // namespace archiv
