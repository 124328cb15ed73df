// A thin RAII layer over one SQLite connection for the session store: the handle with its
// mutex, and prepared statements. Internal to the library. Every caller holds `mu` of the
// Datenbank for the whole use of a statement; any thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "wa/error.h"

namespace wa::intern {

class Datenbank {
 public:
  Datenbank() = default;
  Datenbank(const Datenbank&) = delete;
  Datenbank& operator=(const Datenbank&) = delete;
  ~Datenbank() { schliesse(); }

  Result<void> oeffne(const std::string& adresse);
  void schliesse();
  // Runs statements without results; the text is the library's own, never outside input.
  Result<void> fuehreAus(const char* sql);

  sqlite3* roh() const { return db_; }
  Error fehler(std::string_view was) const;

  std::mutex mu;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement; finalized when it goes out of scope.
class Anweisung {
 public:
  Anweisung(Datenbank& db, const char* sql);
  Anweisung(const Anweisung&) = delete;
  Anweisung& operator=(const Anweisung&) = delete;
  ~Anweisung() { sqlite3_finalize(st_); }

  bool gueltig() const { return st_ != nullptr; }
  Anweisung& text(int i, std::string_view wert);
  Anweisung& blob(int i, std::string_view wert);
  Anweisung& zahl(int i, std::int64_t wert);

  // One step: true when a row is there, false when done; an error otherwise.
  Result<bool> schritt();
  Result<void> fertig();

  std::string spalteText(int i) const;
  std::int64_t spalteZahl(int i) const;

 private:
  Datenbank& db_;
  sqlite3_stmt* st_ = nullptr;
  int vorbereitung_ = SQLITE_OK;
};

}  // namespace wa::intern
