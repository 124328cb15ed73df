#include "talsteg/archiv/sqlite_oeffnen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace archiv {
namespace {

std::string gross(std::string_view text) {
  std::string ergebnis(text);
  std::ranges::transform(ergebnis, ergebnis.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ergebnis;
}

Fehler parameterFehler(std::string_view name, std::string_view wert) {
  return Fehler{FehlerArt::datenbank,
                fmt::format("Ungültiger Verbindungsparameter {}={}.", name, wert), 0};
}

// The settings of the query, checked before anything reaches SQL: only the fixed words
// below ever become part of a pragma.
struct Einstellungen {
  std::optional<int> busyTimeout;
  std::optional<std::string> journalMode;
  std::optional<bool> foreignKeys;
};

std::expected<Einstellungen, Fehler> leseEinstellungen(std::string_view uri) {
  Einstellungen e;
  const auto frage = uri.find('?');
  if (frage == std::string_view::npos) {
    return e;
  }
  std::string_view rest = uri.substr(frage + 1);
  if (const auto raute = rest.find('#'); raute != std::string_view::npos) {
    rest = rest.substr(0, raute);
  }
  while (!rest.empty()) {
    const auto ende = rest.find('&');
    const std::string_view paar = rest.substr(0, ende);
    rest = ende == std::string_view::npos ? std::string_view{} : rest.substr(ende + 1);
    const auto gleich = paar.find('=');
    const std::string_view name = paar.substr(0, gleich);
    const std::string_view wert =
        gleich == std::string_view::npos ? std::string_view{} : paar.substr(gleich + 1);
    if (name.empty() || name.front() != '_') {
      continue;  // SQLite's own URI parameters (mode, cache, vfs, ...)
    }
    if (name == "_busy_timeout") {
      int ms = 0;
      const auto [zeiger, ec] = std::from_chars(wert.data(), wert.data() + wert.size(), ms);
      if (wert.empty() || ec != std::errc{} || zeiger != wert.data() + wert.size() || ms < 0) {
        return std::unexpected(parameterFehler(name, wert));
      }
      e.busyTimeout = ms;
    } else if (name == "_journal_mode") {
      static constexpr std::array<std::string_view, 6> arten = {"DELETE", "TRUNCATE", "PERSIST",
                                                                "MEMORY", "WAL",      "OFF"};
      std::string art = gross(wert);
      if (std::ranges::find(arten, art) == arten.end()) {
        return std::unexpected(parameterFehler(name, wert));
      }
      e.journalMode = std::move(art);
    } else if (name == "_foreign_keys") {
      const std::string w = gross(wert);
      if (w == "ON" || w == "TRUE" || w == "YES" || w == "1") {
        e.foreignKeys = true;
      } else if (w == "OFF" || w == "FALSE" || w == "NO" || w == "0") {
        e.foreignKeys = false;
      } else {
        return std::unexpected(parameterFehler(name, wert));
      }
    } else {
      return std::unexpected(Fehler{
          FehlerArt::datenbank, fmt::format("Unbekannter Verbindungsparameter {}.", name), 0});
    }
  }
  return e;
}

std::expected<void, Fehler> fuehreAus(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
  }
  return {};
}

}  // namespace

void SqliteSchliesser::operator()(sqlite3* db) const noexcept {
  sqlite3_close_v2(db);
}

Fehler sqliteFehler(sqlite3* db) {
  return Fehler{FehlerArt::datenbank, sqlite3_errmsg(db), sqlite3_extended_errcode(db)};
}

std::expected<SqliteHandle, Fehler> oeffneSqlite(std::string_view uri) {
  auto einstellungen = leseEinstellungen(uri);
  if (!einstellungen) {
    return std::unexpected(einstellungen.error());
  }
  const std::string adresse(uri);
  sqlite3* roh = nullptr;
  const int rc = sqlite3_open_v2(
      adresse.c_str(), &roh,
      SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
      nullptr);
  SqliteHandle db(roh);  // also a failed open leaves a handle that must be closed
  if (rc != SQLITE_OK) {
    if (!db) {
      return std::unexpected(Fehler{FehlerArt::datenbank, sqlite3_errstr(rc), rc});
    }
    return std::unexpected(sqliteFehler(db.get()));
  }
  sqlite3_extended_result_codes(db.get(), 1);
  // The busy timeout first, so that the pragmas below already wait for a lock.
  if (einstellungen->busyTimeout) {
    sqlite3_busy_timeout(db.get(), *einstellungen->busyTimeout);
  }
  if (einstellungen->journalMode) {
    if (auto r = fuehreAus(db.get(), "PRAGMA journal_mode=" + *einstellungen->journalMode); !r) {
      return std::unexpected(r.error());
    }
  }
  if (einstellungen->foreignKeys) {
    const std::string sql =
        std::string("PRAGMA foreign_keys=") + (*einstellungen->foreignKeys ? "ON" : "OFF");
    if (auto r = fuehreAus(db.get(), sql); !r) {
      return std::unexpected(r.error());
    }
  }
  if (auto r = fuehreAus(db.get(), "PRAGMA synchronous=NORMAL"); !r) {
    return std::unexpected(r.error());
  }
  return db;
}

}  // namespace archiv
