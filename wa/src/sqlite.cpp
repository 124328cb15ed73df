// RAII layer over one SQLite connection.
#include "sqlite.h"

#include <fmt/format.h>

namespace wa::intern {

Result<void> Datenbank::oeffne(const std::string& adresse) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(adresse.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(fmt::format("failed to open session store: {}", text));
  }
  sqlite3_extended_result_codes(db, 1);
  db_ = db;
  return {};
}

void Datenbank::schliesse() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Error Datenbank::fehler(std::string_view was) const {
  if (!db_) return Error{fmt::format("{}: session store is closed", was)};
  return Error{fmt::format("{}: {}", was, sqlite3_errmsg(db_))};
}

Result<void> Datenbank::fuehreAus(const char* sql) {
  if (!db_) return std::unexpected(fehler("session store"));
  char* text = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &text) != SQLITE_OK) {
    std::string meldung = text ? text : "unknown error";
    sqlite3_free(text);
    return fail(fmt::format("session store: {}", meldung));
  }
  return {};
}

Anweisung::Anweisung(Datenbank& db, const char* sql) : db_(db) {
  vorbereitung_ = db.roh() ? sqlite3_prepare_v2(db.roh(), sql, -1, &st_, nullptr) : SQLITE_MISUSE;
}

Anweisung& Anweisung::text(int i, std::string_view wert) {
  if (st_) sqlite3_bind_text(st_, i, wert.data(), static_cast<int>(wert.size()), SQLITE_TRANSIENT);
  return *this;
}

Anweisung& Anweisung::blob(int i, std::string_view wert) {
  if (st_) sqlite3_bind_blob(st_, i, wert.data(), static_cast<int>(wert.size()), SQLITE_TRANSIENT);
  return *this;
}

Anweisung& Anweisung::zahl(int i, std::int64_t wert) {
  if (st_) sqlite3_bind_int64(st_, i, wert);
  return *this;
}

Result<bool> Anweisung::schritt() {
  if (!st_) return std::unexpected(db_.fehler("session store"));
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(db_.fehler("session store"));
}

Result<void> Anweisung::fertig() {
  for (;;) {
    auto r = schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

std::string Anweisung::spalteText(int i) const {
  auto* p = sqlite3_column_blob(st_, i);
  int n = sqlite3_column_bytes(st_, i);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::int64_t Anweisung::spalteZahl(int i) const { return sqlite3_column_int64(st_, i); }

}  // namespace wa::intern
