#include "talsteg/archiv/zusaetze.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/speicher.h"
#include "talsteg/archiv/test_archiv.h"
#include "talsteg/archiv/test_ordner.h"

namespace archiv {
namespace {

Nachricht nachricht(std::string chat, std::string id, std::int64_t zeit, std::string text) {
  Nachricht n;
  n.chat = std::move(chat);
  n.id = std::move(id);
  n.zeit = zeit;
  n.text = std::move(text);
  return n;
}

std::vector<std::string> ids(const std::vector<Nachricht>& liste) {
  std::vector<std::string> s;
  for (const auto& n : liste) {
    s.push_back(n.chat + "/" + n.id);
  }
  return s;
}

std::string zahlen(Speicher& s) {
  const Anzahlen z = s.Zahlen();
  return std::to_string(z.chats) + "/" + std::to_string(z.nachrichten);
}

// The searches of these tests, each compared with the plain statement.
void vergleicheSuchen(Speicher& speicher, RohDb& roh) {
  for (const std::string q : {"Termin", "Nachricht 1", "Alte", "neu", "geändert", "ter"}) {
    for (const std::string chat : {"", "3@s.whatsapp.net"}) {
      auto r = speicher.Suche(q, chat, 50);
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(ids(*r), ids(roh.klareSuche(q, chat, 50))) << q << " in " << chat;
    }
  }
}

TEST(Zahlen, EqualCountStarAfterEveryKindOfWrite) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  auto offen = OeffneSpeicher(pfad);
  ASSERT_TRUE(offen) << offen.error().text;
  Speicher& speicher = **offen;
  std::optional<RohDb> verbindung(pfad);
  RohDb& roh = *verbindung;

  const std::vector<std::pair<const char*, std::function<void()>>> schritte = {
      {"live messages with their chats",
       [&] {
         for (int i = 0; i < 30; ++i) {
           const std::string chat = std::to_string(i % 4) + "@s.whatsapp.net";
           ASSERT_TRUE(speicher.Chat(chat, "", false, i));
           ASSERT_TRUE(speicher.Nachricht(nachricht(chat, std::to_string(i), i, "t"), "",
                                          std::nullopt));
         }
       }},
      {"the same messages and chats again",
       [&] {
         for (int i = 0; i < 30; ++i) {
           const std::string chat = std::to_string(i % 4) + "@s.whatsapp.net";
           ASSERT_TRUE(speicher.Chat(chat, "Name", false, i + 1));
           ASSERT_TRUE(speicher.Nachricht(nachricht(chat, std::to_string(i), i, "neu"), "",
                                          std::nullopt));
         }
       }},
      {"a history import: names without a time, older messages",
       [&] {
         for (int i = 0; i < 20; ++i) {
           const std::string chat = std::to_string(i % 6) + "@g.us";
           ASSERT_TRUE(speicher.Nachricht(nachricht(chat, "h" + std::to_string(i), -i, "alt"),
                                          "", std::nullopt));
           ASSERT_TRUE(speicher.Chat(chat, "Gruppe", true, gemeinsam::keineZeit));
         }
       }},
      {"rows deleted by another connection",
       [&] {
         roh.fuehreAus("DELETE FROM nachrichten WHERE zeit < -10");
         roh.fuehreAus("DELETE FROM chats WHERE jid = '5@g.us'");
       }},
      {"a rolled back transaction",
       [&] {
         roh.fuehreAus("BEGIN; INSERT INTO chats (jid) VALUES ('x'); "
                       "INSERT INTO nachrichten (chat, id, zeit) VALUES ('x', 'y', 1); ROLLBACK");
       }},
  };
  for (const auto& [name, schritt] : schritte) {
    schritt();
    EXPECT_EQ(zahlen(speicher), roh.echteZahlen()) << name;
    EXPECT_EQ(roh.gehalteneZahlen(), roh.echteZahlen()) << name;
  }

  // Erasure removes the file with its counts and index; a new archive starts at nothing.
  ASSERT_TRUE(speicher.Close());
  verbindung.reset();
  for (const char* endung : {"", "-wal", "-shm"}) {
    std::filesystem::remove(pfad + endung);
  }
  auto neu = OeffneSpeicher(pfad);
  ASSERT_TRUE(neu);
  EXPECT_EQ(zahlen(**neu), "0/0");
  EXPECT_TRUE((*neu)->Suche("neu", "", 10)->empty());
}

// The index on letzte lists chats in the order the sort without it gave, equal times too.
TEST(Chatliste, ListsInTheOrderOfThePlainStatement) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  auto offen = OeffneSpeicher(pfad);
  ASSERT_TRUE(offen);
  Speicher& speicher = **offen;
  const std::vector<std::pair<std::string, std::int64_t>> chats = {
      {"c", 5}, {"a", 5}, {"d", 7}, {"b", 5}, {"e", gemeinsam::keineZeit},
      {"f", gemeinsam::keineZeit}, {"g", 7}, {"Anna", 1}};
  for (const auto& [jid, letzte] : chats) {
    ASSERT_TRUE(speicher.Chat(jid, jid == "Anna" ? "" : "Name " + jid, false, letzte));
    ASSERT_TRUE(speicher.Nachricht(nachricht(jid, "1", 1, "Text " + jid), "", std::nullopt));
  }
  RohDb roh(pfad);
  for (const std::string suche : {"", "a", "Name"}) {
    for (const std::int64_t limit : {1, 2, 3, 4, 20}) {
      const std::string sql =
          "SELECT group_concat(jid) FROM (SELECT c.jid FROM chats c NOT INDEXED WHERE ('" +
          suche + "' = '' OR c.name LIKE '%" + suche + "%' OR c.jid LIKE '%" + suche +
          "%') ORDER BY c.letzte DESC LIMIT " + std::to_string(limit) + ")";
      auto liste = speicher.Chats(suche, limit);
      ASSERT_TRUE(liste);
      std::string jids;
      for (const auto& c : *liste) {
        jids += (jids.empty() ? "" : ",") + c.jid;
      }
      EXPECT_EQ(jids, roh.text(sql)) << suche << " " << limit;
    }
  }
}

// An archive of the fixed tables only opens, counts at once, answers searches right while
// its index is built beside writes of every kind, and ends with an exact index.
TEST(Aufruestung, OldArchiveAnswersAtOnceAndGetsItsIndexBesideWrites) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  altesArchiv(pfad, 12000);
  auto offen = OeffneSpeicher(pfad);
  ASSERT_TRUE(offen) << offen.error().text;
  Speicher& speicher = **offen;
  RohDb roh(pfad);
  EXPECT_EQ(zahlen(speicher), "7/12000");

  for (int i = 0; i < 200; ++i) {
    const std::string chat = std::to_string(i % 7) + "@s.whatsapp.net";
    // New messages, new texts for old ones from the first and the last part of the table,
    // and deletions, while the build runs.
    ASSERT_TRUE(speicher.Nachricht(
        nachricht(chat, "neu" + std::to_string(i), 20000 + i, "neu Termin " + std::to_string(i)),
        "", std::nullopt));
    const int alt = (i % 2 == 0) ? i : 11999 - i;
    ASSERT_TRUE(speicher.Nachricht(
        nachricht(std::to_string(alt % 7) + "@s.whatsapp.net", "alt" + std::to_string(alt),
                  0, "geändert " + std::to_string(i)),
        "", std::nullopt));
    if (i % 20 == 0) {
      roh.fuehreAus("DELETE FROM nachrichten WHERE id = 'alt" + std::to_string(5000 + i) + "'");
    }
    if (i % 25 == 0) {
      vergleicheSuchen(speicher, roh);
    }
  }
  ASSERT_TRUE(roh.warteAufIndex());
  EXPECT_EQ(roh.pruefeIndex(true), "ok");
  EXPECT_EQ(zahlen(speicher), roh.echteZahlen());
  vergleicheSuchen(speicher, roh);
}

// A build cut short resumes; a lost state, a lost index table and renumbered rowids (what a
// VACUUM may do to a table without INTEGER PRIMARY KEY) each lead to a new build, never to
// a search that follows stale rowids.
TEST(Aufruestung, EveryDoubtAboutTheIndexLeadsToANewBuild) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  altesArchiv(pfad, 12000);
  {
    auto kurz = OeffneSpeicher(pfad);  // closed at once, most likely mid-build
    ASSERT_TRUE(kurz);
  }
  const std::vector<std::pair<const char*, const char*>> stoerungen = {
      {"nothing", ""},
      {"the state row is gone", "DELETE FROM suchindex_stand"},
      {"the index table is gone",
       "DROP TABLE suchindex; DROP TRIGGER suchindex_nachricht_neu; DROP TRIGGER suchindex_weg; "
       "DROP TRIGGER suchindex_neuer_text"},
      {"rows renumbered, then VACUUM",
       "DROP TRIGGER suchindex_neuer_text; "
       "UPDATE nachrichten SET rowid = rowid + 100000 WHERE rowid % 3 = 0; VACUUM"},
  };
  for (const auto& [name, sql] : stoerungen) {
    {
      RohDb roh(pfad);
      roh.fuehreAus(sql);
    }
    auto offen = OeffneSpeicher(pfad);
    ASSERT_TRUE(offen) << name << ": " << offen.error().text;
    RohDb roh(pfad);
    vergleicheSuchen(**offen, roh);
    ASSERT_TRUE(roh.warteAufIndex()) << name;
    EXPECT_EQ(roh.pruefeIndex(true), "ok") << name;
    vergleicheSuchen(**offen, roh);
  }
}

// Another program renumbers rows and vacuums while the store is open: searches stay right
// at once (they walk), and the store builds the index anew.
TEST(Aufruestung, AVacuumWhileOpenIsNoticedByTheNextSearch) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  altesArchiv(pfad, 3000);
  auto offen = OeffneSpeicher(pfad);
  ASSERT_TRUE(offen);
  RohDb roh(pfad);
  ASSERT_TRUE(roh.warteAufIndex());
  roh.fuehreAus("DROP TRIGGER suchindex_neuer_text; "
                "UPDATE nachrichten SET rowid = rowid + 100000 WHERE rowid % 2 = 0; VACUUM");
  vergleicheSuchen(**offen, roh);
  const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (roh.zahl("SELECT COUNT(*) FROM sqlite_master WHERE name = 'suchindex_neuer_text'") != 1 &&
         std::chrono::steady_clock::now() < ende) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(roh.warteAufIndex());
  EXPECT_EQ(roh.pruefeIndex(true), "ok");
  vergleicheSuchen(**offen, roh);
}

// SIGKILL at random points of intake, history import and the index build: after each,
// counts equal COUNT(*), the index passes FTS5's check, and the next opening completes it.
TEST(Absturz, KillAtRandomPointsLeavesMessagesCountsAndIndexConsistent) {
  TestOrdner ordner;
  const std::string pfad = ordner.datei("nachrichten.db");
  altesArchiv(pfad, 8000);
  std::mt19937 zufall(12345);
  for (int runde = 0; runde < 6; ++runde) {
    const pid_t kind = fork();
    ASSERT_NE(kind, -1);
    if (kind == 0) {
      auto s = OeffneSpeicher(pfad);
      if (!s) {
        _exit(2);
      }
      for (int i = 0;; ++i) {
        const std::string chat = std::to_string(i % 9) + "@s.whatsapp.net";
        (void)(*s)->Chat(chat, "", false, i);
        (void)(*s)->Nachricht(nachricht(chat, std::to_string(runde) + "-" + std::to_string(i),
                                        i, "neu Termin " + std::to_string(i)),
                              "", std::nullopt);
        (void)(*s)->Nachricht(nachricht(chat, std::to_string(runde) + "-" + std::to_string(i / 2),
                                        i, "geändert"),
                              "", std::nullopt);
        (void)(*s)->Chat(chat, "Verlauf", false, gemeinsam::keineZeit);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + zufall() % 300));
    kill(kind, SIGKILL);
    int status = 0;
    waitpid(kind, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << runde;

    RohDb roh(pfad);
    EXPECT_EQ(roh.gehalteneZahlen(), roh.echteZahlen()) << "round " << runde;
    EXPECT_EQ(roh.pruefeIndex(false), "ok") << "round " << runde;
    if (roh.indexFertig()) {
      EXPECT_EQ(roh.pruefeIndex(true), "ok") << "round " << runde;
    }
  }
  auto offen = OeffneSpeicher(pfad);
  ASSERT_TRUE(offen);
  RohDb roh(pfad);
  ASSERT_TRUE(roh.warteAufIndex());
  EXPECT_EQ(roh.pruefeIndex(true), "ok");
  EXPECT_EQ(zahlen(**offen), roh.echteZahlen());
  vergleicheSuchen(**offen, roh);
}

}  // namespace
}  // namespace archiv
