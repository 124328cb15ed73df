// Opens one SQLite connection from a URI that sqliteAdresseFuer built, and applies the
// connection settings carried in its query (_busy_timeout, _journal_mode, _foreign_keys) as
// pragmas, plus synchronous NORMAL. Used by the archive and the session store; any thread.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <sqlite3.h>

#include "talsteg/archiv/fehler.h"

namespace archiv {

struct SqliteSchliesser {
  void operator()(sqlite3* db) const noexcept;
};

// Owns one connection; closing it requires that its statements are finalized first.
using SqliteHandle = std::unique_ptr<sqlite3, SqliteSchliesser>;

// Opens read-write, creating the file when missing, with URI file names and SQLite's
// serialized threading mode. Settings in the query:
//   _busy_timeout=<ms>        busy timeout in milliseconds
//   _journal_mode=<mode>      DELETE, TRUNCATE, PERSIST, MEMORY, WAL or OFF
//   _foreign_keys=<on|off>    also true/false, yes/no, 1/0
// Other parameters without a leading "_" are SQLite's own and are left to it; an unknown
// "_" parameter or a bad value is an error, so a typo never silently changes the settings.
// On any failure the connection is closed and the error carries SQLite's message.
std::expected<SqliteHandle, Fehler> oeffneSqlite(std::string_view uri);

// The error SQLite reports for the last call on this connection.
Fehler sqliteFehler(sqlite3* db);

}  // namespace archiv
