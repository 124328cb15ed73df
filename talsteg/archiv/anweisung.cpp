#include "talsteg/archiv/anweisung.h"

#include <utility>

#include "talsteg/archiv/sqlite_oeffnen.h"

namespace archiv {

std::expected<Anweisung, Fehler> bereite(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
  }
  return Anweisung(s);
}

std::expected<void, Fehler> fuehreAus(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
  }
  return {};
}

std::string Zeile::text(int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  if (p == nullptr) {
    fehlt = fehlt || sqlite3_column_type(s, i) != SQLITE_NULL;
    return {};
  }
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

std::optional<std::string> Zeile::bytes(int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) {
    return std::nullopt;
  }
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
  if (p == nullptr) {
    fehlt = fehlt || n != 0;
    return std::string();
  }
  return std::string(p, n);
}

Fehler speicherVoll() {
  return Fehler{FehlerArt::datenbank, sqlite3_errstr(SQLITE_NOMEM), SQLITE_NOMEM};
}

std::expected<Nachricht, Fehler> leseNachricht(sqlite3_stmt* s) {
  Zeile z{s};
  Nachricht n;
  n.chat = z.text(0);
  n.chatName = z.text(1);
  n.id = z.text(2);
  n.absender = z.text(3);
  n.absenderName = z.text(4);
  n.vonMir = z.wahr(5);
  n.zeit = z.zahl(6);
  n.text = z.text(7);
  n.art = z.text(8);
  n.sekunden = z.zahl(9);
  if (z.fehlt) {
    return std::unexpected(speicherVoll());
  }
  return n;
}

std::expected<std::vector<Nachricht>, Fehler> scanNachrichten(sqlite3* db, sqlite3_stmt* s) {
  std::vector<Nachricht> liste;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    auto n = leseNachricht(s);
    if (!n) {
      return std::unexpected(n.error());
    }
    liste.push_back(std::move(*n));
  }
  if (rc != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db));
  }
  return liste;
}

}  // namespace archiv
