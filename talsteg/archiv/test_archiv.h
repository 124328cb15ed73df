// Test helpers of the archive's additions: a raw connection to an archive file, an archive
// written the way the bridge always wrote it (the fixed tables only), the plain search
// statement as the reference answer, and waiting for the search index build. Test-only;
// one test thread owns each helper.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "talsteg/archiv/anweisung.h"
#include "talsteg/archiv/like.h"
#include "talsteg/archiv/nachricht.h"
#include "talsteg/archiv/sqlite_adresse.h"
#include "talsteg/archiv/sqlite_oeffnen.h"
#include "talsteg/archiv/zusaetze.h"

namespace archiv {

class RohDb {
 public:
  explicit RohDb(const std::string& pfad) {
    auto db = oeffneSqlite(sqliteAdresseFuer(pfad, "_busy_timeout=5000&_journal_mode=WAL"));
    if (!db) {
      ADD_FAILURE() << db.error().text;
      return;
    }
    db_ = std::move(*db);
  }
  sqlite3* get() const { return db_.get(); }

  void fuehreAus(const std::string& sql) {
    char* fehler = nullptr;
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &fehler) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (fehler ? fehler : "?");
    }
    sqlite3_free(fehler);
  }

  std::int64_t zahl(const std::string& sql) {
    auto a = bereite(db_.get(), sql.c_str());
    if (!a) {
      ADD_FAILURE() << sql << ": " << a.error().text;
      return -1;
    }
    return sqlite3_step(a->get()) == SQLITE_ROW ? sqlite3_column_int64(a->get(), 0) : -1;
  }

  std::string text(const std::string& sql) {
    auto a = bereite(db_.get(), sql.c_str());
    if (!a || sqlite3_step(a->get()) != SQLITE_ROW) {
      return "<" + std::string(sqlite3_errmsg(db_.get())) + ">";
    }
    return reinterpret_cast<const char*>(sqlite3_column_text(a->get(), 0));
  }

  // The statement the search has always run: the reference for every plan.
  std::vector<Nachricht> klareSuche(std::string_view suchtext, std::string_view chat,
                                    std::int64_t limit) {
    auto a = bereite(db_.get(), R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.text LIKE ? ESCAPE '\' AND (? = '' OR n.chat = ?) ORDER BY n.zeit DESC LIMIT ?)sql");
    const std::string muster = like(suchtext);
    const std::string_view m = muster;
    if (!a || binde(a->get(), m, chat, chat, limit) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_.get());
      return {};
    }
    auto liste = scanNachrichten(db_.get(), a->get());
    EXPECT_TRUE(liste) << liste.error().text;
    return liste.value_or(std::vector<Nachricht>{});
  }

  // Counts kept by the triggers beside the real counts, as "chats/nachrichten".
  std::string gehalteneZahlen() {
    return std::to_string(zahl("SELECT chats FROM zahlen")) + "/" +
           std::to_string(zahl("SELECT nachrichten FROM zahlen"));
  }
  std::string echteZahlen() {
    return std::to_string(zahl("SELECT COUNT(*) FROM chats")) + "/" +
           std::to_string(zahl("SELECT COUNT(*) FROM nachrichten"));
  }

  // Complete, and nothing waits for the next batch.
  bool indexFertig() {
    return zahl("SELECT bis FROM suchindex_stand") == suchindexFertig &&
           zahl("SELECT COUNT(*) FROM suchindex_neu") == 0;
  }

  // Waits (at most 20 s) until the background build has completed the index.
  bool warteAufIndex() {
    const auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!indexFertig()) {
      if (std::chrono::steady_clock::now() > ende) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // FTS5's own check; with `inhalt` also against the message texts (complete index only).
  std::string pruefeIndex(bool inhalt) {
    const std::string sql = std::string("INSERT INTO suchindex (suchindex, rank) VALUES "
                                        "('integrity-check', ") +
                            (inhalt ? "1" : "0") + ")";
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return sqlite3_errmsg(db_.get());
    }
    return "ok";
  }

 private:
  SqliteHandle db_;
};

// The fixed tables and indexes, and `anzahl` messages in 7 chats with plain texts.
inline void altesArchiv(const std::string& pfad, int anzahl) {
  RohDb db(pfad);
  db.fuehreAus(R"sql(CREATE TABLE IF NOT EXISTS chats (
  jid TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', gruppe INTEGER NOT NULL DEFAULT 0,
  letzte INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS nachrichten (
  chat TEXT NOT NULL, id TEXT NOT NULL, absender TEXT NOT NULL DEFAULT '',
  absender_name TEXT NOT NULL DEFAULT '', von_mir INTEGER NOT NULL DEFAULT 0,
  zeit INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '', art TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT '', sekunden INTEGER NOT NULL DEFAULT 0, medien BLOB,
  PRIMARY KEY (chat, id));
CREATE INDEX IF NOT EXISTS nachrichten_zeit ON nachrichten (chat, zeit);
CREATE INDEX IF NOT EXISTS nachrichten_alle ON nachrichten (zeit);
BEGIN;)sql");
  for (int i = 0; i < anzahl; ++i) {
    db.fuehreAus("INSERT INTO nachrichten (chat, id, zeit, text) VALUES ('" +
                 std::to_string(i % 7) + "@s.whatsapp.net', 'alt" + std::to_string(i) + "', " +
                 std::to_string(1000 + i) + ", 'Alte Nachricht " + std::to_string(i) +
                 (i % 10 == 3 ? " Termin" : "") + "')");
    if (i % 7 == i) {
      db.fuehreAus("INSERT INTO chats (jid, name, letzte) VALUES ('" + std::to_string(i) +
                   "@s.whatsapp.net', 'Chat " + std::to_string(i) + "', 1)");
    }
  }
  db.fuehreAus("COMMIT");
}

}  // namespace archiv
