#include "talsteg/archiv/zusaetze.h"

#include <string>

#include <fmt/format.h>

#include "talsteg/archiv/anweisung.h"
#include "talsteg/archiv/sqlite_oeffnen.h"

namespace archiv {
namespace {

// An upsert that updates a row fires the UPDATE triggers only, so it does not count. The
// index triggers touch only messages that the index covers (rowid <= bis); the build adds
// the others. A new message, or a new text, is noted in suchindex_neu and indexed with
// others in one batch: an index write per message (and a segment per commit) would cost
// each single write several times over. 'delete' of an external-content index needs the
// text as it was indexed, which old.text is while the row is not pending.
constexpr const char* zusaetze = R"sql(
CREATE TABLE IF NOT EXISTS zahlen (
  eins INTEGER PRIMARY KEY CHECK (eins = 1),
  chats INTEGER NOT NULL,
  nachrichten INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS zahlen_chat_neu AFTER INSERT ON chats
  BEGIN UPDATE zahlen SET chats = chats + 1; END;
CREATE TRIGGER IF NOT EXISTS zahlen_chat_weg AFTER DELETE ON chats
  BEGIN UPDATE zahlen SET chats = chats - 1; END;
CREATE TRIGGER IF NOT EXISTS zahlen_nachricht_neu AFTER INSERT ON nachrichten
  BEGIN UPDATE zahlen SET nachrichten = nachrichten + 1; END;
CREATE TRIGGER IF NOT EXISTS zahlen_nachricht_weg AFTER DELETE ON nachrichten
  BEGIN UPDATE zahlen SET nachrichten = nachrichten - 1; END;
INSERT INTO zahlen (eins, chats, nachrichten)
  SELECT 1, (SELECT COUNT(*) FROM chats), (SELECT COUNT(*) FROM nachrichten)
  WHERE NOT EXISTS (SELECT 1 FROM zahlen);

-- Descending, so that walking it forwards lists equal times in rowid order, as the sort
-- of the chat list without it did.
CREATE INDEX IF NOT EXISTS chats_letzte ON chats (letzte DESC);

CREATE TABLE IF NOT EXISTS suchindex_stand (
  eins INTEGER PRIMARY KEY CHECK (eins = 1),
  bis INTEGER NOT NULL,
  schema INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS suchindex_neu (nr INTEGER PRIMARY KEY);
CREATE VIRTUAL TABLE IF NOT EXISTS suchindex USING fts5 (
  text, content = 'nachrichten', content_rowid = 'rowid', tokenize = 'trigram'
);
CREATE TRIGGER IF NOT EXISTS suchindex_nachricht_neu AFTER INSERT ON nachrichten
  WHEN new.rowid <= (SELECT bis FROM suchindex_stand)
  BEGIN INSERT OR IGNORE INTO suchindex_neu (nr) VALUES (new.rowid); END;
CREATE TRIGGER IF NOT EXISTS suchindex_weg AFTER DELETE ON nachrichten
  WHEN old.rowid <= (SELECT bis FROM suchindex_stand)
  BEGIN
    INSERT INTO suchindex (suchindex, rowid, text) SELECT 'delete', old.rowid, old.text
      WHERE NOT EXISTS (SELECT 1 FROM suchindex_neu WHERE nr = old.rowid);
    DELETE FROM suchindex_neu WHERE nr = old.rowid;
  END;
CREATE TRIGGER IF NOT EXISTS suchindex_neuer_text AFTER UPDATE ON nachrichten
  WHEN old.text IS NOT new.text OR old.rowid <> new.rowid
  BEGIN
    INSERT INTO suchindex (suchindex, rowid, text) SELECT 'delete', old.rowid, old.text
      WHERE old.rowid <= (SELECT bis FROM suchindex_stand)
        AND NOT EXISTS (SELECT 1 FROM suchindex_neu WHERE nr = old.rowid);
    DELETE FROM suchindex_neu WHERE nr = old.rowid;
    INSERT OR IGNORE INTO suchindex_neu (nr) SELECT new.rowid
      WHERE new.rowid <= (SELECT bis FROM suchindex_stand);
  END;
)sql";

std::expected<std::int64_t, Fehler> zahl(sqlite3* db, const char* sql, std::int64_t sonst) {
  auto a = bereite(db, sql);
  if (!a) {
    return std::unexpected(a.error());
  }
  const int rc = sqlite3_step(a->get());
  if (rc == SQLITE_ROW) {
    return sqlite3_column_int64(a->get(), 0);
  }
  if (rc == SQLITE_DONE) {
    return sonst;
  }
  return std::unexpected(sqliteFehler(db));
}

// Empties the index and starts its build again under the current schema version.
std::expected<void, Fehler> neuAnfangen(sqlite3* db, bool leeren) {
  if (leeren) {
    if (auto r = fuehreAus(db, "INSERT INTO suchindex (suchindex) VALUES ('delete-all')"); !r) {
      return r;
    }
  }
  if (auto r = fuehreAus(db, "DELETE FROM suchindex_neu"); !r) {
    return r;
  }
  auto version = zahl(db, "PRAGMA schema_version", 0);
  if (!version) {
    return std::unexpected(version.error());
  }
  const std::string sql =
      fmt::format("INSERT OR REPLACE INTO suchindex_stand (eins, bis, schema) VALUES (1, 0, {})",
                  *version);
  return fuehreAus(db, sql.c_str());
}

std::expected<bool, Fehler> pruefeInTransaktion(sqlite3* db) {
  auto version = zahl(db, "PRAGMA schema_version", 0);
  auto gebaut = zahl(db, "SELECT schema FROM suchindex_stand WHERE eins = 1", -1);
  if (!version || !gebaut) {
    return std::unexpected(!version ? version.error() : gebaut.error());
  }
  if (*version == *gebaut) {
    return false;
  }
  if (auto r = neuAnfangen(db, true); !r) {
    return std::unexpected(r.error());
  }
  return true;
}

}  // namespace

std::expected<bool, Fehler> richteZusaetzeEin(sqlite3* db) {
  Schreibtransaktion t(db);
  if (auto r = t.beginne(); !r) {
    return std::unexpected(r.error());
  }
  auto vorhanden =
      zahl(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'suchindex'", 0);
  if (!vorhanden) {
    return std::unexpected(vorhanden.error());
  }
  if (auto r = fuehreAus(db, zusaetze); !r) {
    return std::unexpected(r.error());
  }
  auto stand = zahl(db, "SELECT COUNT(*) FROM suchindex_stand", 0);
  if (!stand) {
    return std::unexpected(stand.error());
  }
  std::expected<bool, Fehler> neu = true;
  if (*vorhanden == 0 || *stand == 0) {
    if (auto r = neuAnfangen(db, *vorhanden != 0); !r) {
      return std::unexpected(r.error());
    }
  } else {
    neu = pruefeInTransaktion(db);
    if (!neu) {
      return neu;
    }
  }
  if (auto r = t.schliesse(); !r) {
    return std::unexpected(r.error());
  }
  return neu;
}

std::expected<void, Fehler> setzeSuchindexZurueck(sqlite3* db) {
  Schreibtransaktion t(db);
  if (auto r = t.beginne(); !r) {
    return r;
  }
  if (auto r = neuAnfangen(db, true); !r) {
    return r;
  }
  return t.schliesse();
}

std::expected<bool, Fehler> baueSuchindexWeiter(sqlite3* db, std::int64_t anzahl) {
  Schreibtransaktion t(db);
  if (auto r = t.beginne(); !r) {
    return std::unexpected(r.error());
  }
  auto bis = zahl(db, "SELECT bis FROM suchindex_stand WHERE eins = 1", suchindexFertig);
  if (!bis) {
    return std::unexpected(bis.error());
  }
  std::string sql;
  if (*bis == suchindexFertig) {
    // The pending messages, oldest first.
    sql = fmt::format(
        "CREATE TEMP TABLE IF NOT EXISTS schritt (nr INTEGER PRIMARY KEY); "
        "DELETE FROM temp.schritt; "
        "INSERT INTO temp.schritt SELECT nr FROM suchindex_neu ORDER BY nr LIMIT {0}; "
        "INSERT INTO suchindex (rowid, text) SELECT n.rowid, n.text FROM temp.schritt s "
        "JOIN nachrichten n ON n.rowid = s.nr; "
        "DELETE FROM suchindex_neu WHERE nr IN (SELECT nr FROM temp.schritt);",
        anzahl);
  } else {
    // The batch's rows in rowid order; the last of them becomes the new bound.
    sql = fmt::format(
        "INSERT INTO suchindex (rowid, text) SELECT rowid, text FROM nachrichten "
        "WHERE rowid > {0} ORDER BY rowid LIMIT {1}; "
        "UPDATE suchindex_stand SET bis = COALESCE((SELECT MAX(rowid) FROM (SELECT rowid FROM "
        "nachrichten WHERE rowid > {0} ORDER BY rowid LIMIT {1})), {2});",
        *bis, anzahl, suchindexFertig);
  }
  if (auto r = fuehreAus(db, sql.c_str()); !r) {
    return std::unexpected(r.error());
  }
  auto neu = zahl(db, "SELECT bis FROM suchindex_stand WHERE eins = 1", suchindexFertig);
  auto offen = zahl(db, "SELECT EXISTS (SELECT 1 FROM suchindex_neu)", 0);
  if (!neu || !offen) {
    return std::unexpected(!neu ? neu.error() : offen.error());
  }
  if (auto r = t.schliesse(); !r) {
    return std::unexpected(r.error());
  }
  return *neu == suchindexFertig && *offen == 0;
}

}  // namespace archiv
