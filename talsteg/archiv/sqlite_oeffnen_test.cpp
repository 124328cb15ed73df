#include "talsteg/archiv/sqlite_oeffnen.h"

#include <gtest/gtest.h>

#include "talsteg/archiv/sqlite_adresse.h"
#include "talsteg/archiv/test_ordner.h"

namespace archiv {
namespace {

std::string pragma(sqlite3* db, const std::string& name) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("PRAGMA " + name).c_str(), -1, &s, nullptr), SQLITE_OK);
  std::string wert;
  if (sqlite3_step(s) == SQLITE_ROW) {
    wert = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  return wert;
}

TEST(OeffneSqlite, AppliesTheQueryParametersAsPragmasAndSynchronousNormal) {
  TestOrdner ordner;
  struct Fall {
    std::string parameter;
    std::string journal, busy, fremd;
  };
  const Fall faelle[] = {
      {"_busy_timeout=5000&_journal_mode=WAL", "wal", "5000", "0"},
      {"_foreign_keys=on&_busy_timeout=5000", "delete", "5000", "1"},
      {"", "delete", "0", "0"},
      {"mode=rwc&_journal_mode=truncate&_foreign_keys=0", "truncate", "0", "0"},
  };
  int nr = 0;
  for (const auto& f : faelle) {
    const auto pfad = ordner.datei("mit leer #" + std::to_string(nr++) + ".db");
    auto db = oeffneSqlite(sqliteAdresseFuer(pfad, f.parameter));
    ASSERT_TRUE(db) << db.error().text;
    EXPECT_EQ(pragma(db->get(), "journal_mode"), f.journal) << f.parameter;
    EXPECT_EQ(pragma(db->get(), "busy_timeout"), f.busy) << f.parameter;
    EXPECT_EQ(pragma(db->get(), "foreign_keys"), f.fremd) << f.parameter;
    EXPECT_EQ(pragma(db->get(), "synchronous"), "1") << f.parameter;  // NORMAL
    EXPECT_TRUE(std::filesystem::exists(pfad)) << "the encoded URI names the real file";
  }
}

// error paths

TEST(OeffneSqlite, RejectsBadSettingsBeforeOpening) {
  TestOrdner ordner;
  const std::pair<std::string, std::string> faelle[] = {
      {"_busy_timeout=viel", "Ungültiger Verbindungsparameter _busy_timeout=viel."},
      {"_busy_timeout=-1", "Ungültiger Verbindungsparameter _busy_timeout=-1."},
      {"_journal_mode=WAL;DROP", "Ungültiger Verbindungsparameter _journal_mode=WAL;DROP."},
      {"_foreign_keys=vielleicht", "Ungültiger Verbindungsparameter _foreign_keys=vielleicht."},
      {"_journal=WAL", "Unbekannter Verbindungsparameter _journal."},
  };
  for (const auto& [parameter, text] : faelle) {
    auto db = oeffneSqlite(sqliteAdresseFuer(ordner.datei("x.db"), parameter));
    ASSERT_FALSE(db) << parameter;
    EXPECT_EQ(db.error().text, text);
  }
  EXPECT_FALSE(std::filesystem::exists(ordner.datei("x.db")));
}

TEST(OeffneSqlite, MissingFolderGivesSqlitesMessage) {
  TestOrdner ordner;
  auto db = oeffneSqlite(sqliteAdresseFuer(ordner.datei("fehlt/x.db"), ""));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text, "unable to open database file");
  EXPECT_EQ(db.error().code, SQLITE_CANTOPEN);
}

}  // namespace
}  // namespace archiv
