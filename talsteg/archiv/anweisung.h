// Prepared statements of the archive and the small tools every statement run uses: binding
// values, reading columns, turning message rows into records. Plain helpers without state;
// a statement belongs to one connection and is used by whoever holds that connection.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "talsteg/archiv/fehler.h"
#include "talsteg/archiv/nachricht.h"

namespace archiv {

// A prepared statement, finalised when it goes.
struct Finalisierer {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using Anweisung = std::unique_ptr<sqlite3_stmt, Finalisierer>;

// Prepares a statement that lives as long as its connection.
std::expected<Anweisung, Fehler> bereite(sqlite3* db, const char* sql);

// Runs a script of statements without results.
std::expected<void, Fehler> fuehreAus(sqlite3* db, const char* sql);

// A write transaction (BEGIN IMMEDIATE): committed by schliesse, rolled back when it goes
// without a successful commit, so a failed COMMIT (a full disk) never leaves it open to
// swallow the next caller's writes.
class Schreibtransaktion {
 public:
  explicit Schreibtransaktion(sqlite3* db) : db_(db) {}
  ~Schreibtransaktion() {
    if (offen_) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Schreibtransaktion(const Schreibtransaktion&) = delete;
  Schreibtransaktion& operator=(const Schreibtransaktion&) = delete;
  std::expected<void, Fehler> beginne() {
    auto r = fuehreAus(db_, "BEGIN IMMEDIATE");
    offen_ = r.has_value();
    return r;
  }
  std::expected<void, Fehler> schliesse() {
    auto r = fuehreAus(db_, "COMMIT");
    offen_ = !r.has_value() && !sqlite3_get_autocommit(db_);
    return r;
  }

 private:
  sqlite3* db_;
  bool offen_ = false;
};

// One use of a prepared statement: on every way out it is reset and its bindings cleared,
// so the next caller finds it fresh and no row keeps a read lock.
class Lauf {
 public:
  explicit Lauf(const Anweisung& a) : s_(a.get()) {}
  ~Lauf() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Lauf(const Lauf&) = delete;
  Lauf& operator=(const Lauf&) = delete;
  sqlite3_stmt* operator*() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// Texts are bound without a copy: they must outlive the statement's run. An empty view may
// have no data pointer, which SQLite would take for NULL, so it becomes "".
inline int binde1(sqlite3_stmt* s, int i, std::string_view text) {
  return sqlite3_bind_text64(s, i, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}
inline int binde1(sqlite3_stmt* s, int i, std::int64_t zahl) {
  return sqlite3_bind_int64(s, i, zahl);
}
inline int binde1(sqlite3_stmt* s, int i, bool wahr) { return sqlite3_bind_int(s, i, wahr ? 1 : 0); }
inline int binde1(sqlite3_stmt* s, int i, std::optional<std::string_view> bytes) {
  if (!bytes) {
    return sqlite3_bind_null(s, i);
  }
  if (bytes->empty()) {  // present but empty: a zero-length blob, not NULL
    return sqlite3_bind_zeroblob(s, i, 0);
  }
  return sqlite3_bind_blob64(s, i, bytes->data(), bytes->size(), SQLITE_STATIC);
}

template <typename... Werte>
int binde(sqlite3_stmt* s, const Werte&... werte) {
  int i = 0;
  int rc = SQLITE_OK;
  ((rc = rc == SQLITE_OK ? binde1(s, ++i, werte) : rc), ...);
  return rc;
}

// Column readers. A NULL pointer for a value that is not NULL means SQLite ran out of
// memory converting it; `fehlt` records that so the row is not taken as read.
struct Zeile {
  sqlite3_stmt* s;
  bool fehlt = false;

  std::string text(int i);
  std::int64_t zahl(int i) { return sqlite3_column_int64(s, i); }
  bool wahr(int i) { return sqlite3_column_int64(s, i) != 0; }
  std::optional<std::string> bytes(int i);
};

Fehler speicherVoll();

// Reads the ten message columns (chat, chat name, id, sender, sender name, from me, time,
// text, kind, seconds) of the current row.
std::expected<Nachricht, Fehler> leseNachricht(sqlite3_stmt* s);

// Reads the ten message columns of every remaining row, in field order.
std::expected<std::vector<Nachricht>, Fehler> scanNachrichten(sqlite3* db, sqlite3_stmt* s);

}  // namespace archiv
