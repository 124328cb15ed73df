#include "talsteg/archiv/suchplan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "gemeinsam/utf8.h"
#include "talsteg/archiv/like.h"
#include "talsteg/archiv/sqlite_oeffnen.h"
#include "talsteg/archiv/zusaetze.h"

namespace archiv {
namespace {

constexpr const char* sqlZeitweg = R"sql(SELECT rowid, text LIKE ?1 ESCAPE '\'
  FROM nachrichten INDEXED BY nachrichten_alle ORDER BY zeit DESC, rowid DESC)sql";
constexpr const char* sqlChatweg = R"sql(SELECT rowid, text LIKE ?1 ESCAPE '\'
  FROM nachrichten INDEXED BY nachrichten_zeit WHERE chat = ?2 ORDER BY zeit DESC, rowid DESC)sql";
constexpr const char* sqlZeile = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.rowid = ?)sql";
// The candidates: the index's, and every message still pending for it. The unary + keeps
// the chat test off the (chat, zeit) index: the candidates lead.
constexpr const char* sqlUeberIndex = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.rowid IN (SELECT rowid FROM suchindex WHERE suchindex MATCH ?1
                    UNION ALL SELECT nr FROM suchindex_neu)
    AND n.text LIKE ?2 ESCAPE '\' AND (?3 = '' OR +n.chat = ?3)
  ORDER BY n.zeit DESC, n.rowid DESC LIMIT ?4)sql";

// A read transaction, so every statement of one search sees the same archive.
class Lesetransaktion {
 public:
  Lesetransaktion(const Anweisung& beginne, const Anweisung& ende) : ende_(ende) {
    Lauf lauf(beginne);
    offen_ = sqlite3_step(*lauf) == SQLITE_DONE;
  }
  ~Lesetransaktion() {
    if (offen_) {
      Lauf lauf(ende_);
      sqlite3_step(*lauf);
    }
  }
  Lesetransaktion(const Lesetransaktion&) = delete;
  Lesetransaktion& operator=(const Lesetransaktion&) = delete;
  bool offen() const { return offen_; }

 private:
  const Anweisung& ende_;
  bool offen_ = false;
};

// The walk newest first, with each row's LIKE result; collects the matching rowids.
struct Gang {
  sqlite3_stmt* s;
  std::int64_t limit;
  std::vector<std::int64_t> treffer;
  std::int64_t gelesen = 0;
  bool zuEnde = false;

  // Walks until the page is full, the rows run out or `bis` rows are read in all.
  int gehe(std::int64_t bis) {
    while (!voll() && !zuEnde && gelesen < bis) {
      const int rc = sqlite3_step(s);
      if (rc == SQLITE_DONE) {
        zuEnde = true;
      } else if (rc != SQLITE_ROW) {
        return rc;
      } else {
        ++gelesen;
        if (sqlite3_column_int64(s, 1) != 0) {
          treffer.push_back(sqlite3_column_int64(s, 0));
        }
      }
    }
    return SQLITE_OK;
  }
  bool voll() const { return static_cast<std::int64_t>(treffer.size()) >= limit; }
  bool fertig() const { return voll() || zuEnde; }
};

std::expected<std::vector<Nachricht>, Fehler> zeilen(sqlite3* db, const Anweisung& zeile,
                                                     const std::vector<std::int64_t>& rowids) {
  std::vector<Nachricht> liste;
  liste.reserve(rowids.size());
  for (const std::int64_t r : rowids) {
    Lauf lauf(zeile);
    if (binde(*lauf, r) != SQLITE_OK || sqlite3_step(*lauf) != SQLITE_ROW) {
      return std::unexpected(sqliteFehler(db));
    }
    auto n = leseNachricht(*lauf);
    if (!n) {
      return std::unexpected(n.error());
    }
    liste.push_back(std::move(*n));
  }
  return liste;
}

std::expected<std::int64_t, Fehler> einWert(sqlite3* db, const Anweisung& a,
                                            std::int64_t sonst, int spalte = 0) {
  Lauf lauf(a);
  const int rc = sqlite3_step(*lauf);
  if (rc == SQLITE_ROW) {
    return sqlite3_column_int64(*lauf, spalte);
  }
  if (rc == SQLITE_DONE) {
    return sonst;
  }
  return std::unexpected(sqliteFehler(db));
}

}  // namespace

std::expected<SuchAnweisungen, Fehler> bereiteSuche(sqlite3* db) {
  SuchAnweisungen a;
  const std::pair<Anweisung*, const char*> liste[] = {
      {&a.beginne, "BEGIN"},
      {&a.ende, "COMMIT"},
      {&a.stand, "SELECT bis, schema FROM suchindex_stand WHERE eins = 1"},
      {&a.version, "PRAGMA schema_version"},
      {&a.anzahl, "SELECT nachrichten FROM zahlen WHERE eins = 1"},
      {&a.zeitweg, sqlZeitweg},
      {&a.chatweg, sqlChatweg},
      {&a.zeile, sqlZeile},
      {&a.ueberIndex, sqlUeberIndex},
  };
  for (const auto& [ziel, sql] : liste) {
    auto s = bereite(db, sql);
    if (!s) {
      return std::unexpected(s.error());
    }
    *ziel = std::move(*s);
  }
  return a;
}

Suchgrenzen suchgrenzen(std::int64_t limit) {
  // Walking reads about one row per microsecond; the index plan reads, checks and sorts
  // each candidate at about twice that. 1,000 rows find a word in 1 % of the messages
  // about 10 times, enough to estimate; for a rarer word the index is cheaper anyway.
  return Suchgrenzen{1000 + 10 * std::max<std::int64_t>(limit, 0), 2.0, 0};
}

std::optional<std::string> indexAnfrage(std::string_view suchtext) {
  std::size_t punkte = 0;
  std::size_t letzter = 0;
  for (std::size_t pos = 0; pos < suchtext.size();) {
    const gemeinsam::CodePunkt p = gemeinsam::dekodiere(suchtext, pos);
    if (!p.gueltig || p.punkt == 0) {
      return std::nullopt;
    }
    letzter = pos;
    pos += p.laenge;
    ++punkte;
  }
  std::string_view kern = suchtext;
  if (punkte > 0 && static_cast<unsigned char>(suchtext[letzter]) >= 0x80) {
    kern = suchtext.substr(0, letzter);
    --punkte;
  }
  if (punkte < 3) {
    return std::nullopt;
  }
  // One FTS5 string: everything in double quotes is literal, a quote is doubled.
  std::string anfrage = "\"";
  for (const char c : kern) {
    anfrage += c;
    if (c == '"') {
      anfrage += '"';
    }
  }
  anfrage += '"';
  return anfrage;
}

std::expected<Suchantwort, Fehler> suche(sqlite3* db, SuchAnweisungen& a,
                                         std::string_view suchtext, std::string_view chat,
                                         std::int64_t limit, std::optional<Suchgrenzen> grenzen) {
  // The pattern is bound without a copy, so it must outlive the statements' runs.
  const std::string muster = like(suchtext);
  const std::string_view m = muster;

  // The index serves when it is complete, built under this schema version, and the query
  // gives it at least one trigram. A pattern beyond SQLite's limit must fail as the plain
  // statement does, so it is walked (and the walk reports the error).
  std::optional<std::string> anfrage;
  if (limit > 0 && static_cast<std::int64_t>(muster.size()) <=
                       sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    anfrage = indexAnfrage(suchtext);
  }
  // A walk over every row (all chats, no index) waits for the one running, before its read
  // transaction begins (a waiting snapshot would hold back the writer's checkpoints). A
  // chat's walk reads only that chat's rows and runs beside it.
  std::unique_lock<std::mutex> ganzerGang;
  auto einzeln = [&] {
    if (a.ganzerGang != nullptr && chat.empty() && !ganzerGang.owns_lock()) {
      ganzerGang = std::unique_lock(*a.ganzerGang);
    }
  };
  if (!anfrage && limit != 0) {
    einzeln();
  }
  Lesetransaktion transaktion(a.beginne, a.ende);
  if (!transaktion.offen()) {
    return std::unexpected(sqliteFehler(db));
  }
  Suchantwort antwort;
  std::int64_t nachrichten = 0;
  if (anfrage) {
    std::int64_t bis = 0, gebaut = -1;
    {
      Lauf lauf(a.stand);
      const int rc = sqlite3_step(*lauf);
      if (rc == SQLITE_ROW) {
        bis = sqlite3_column_int64(*lauf, 0);
        gebaut = sqlite3_column_int64(*lauf, 1);
      }
    }
    auto version = einWert(db, a.version, -2);
    auto anzahl = einWert(db, a.anzahl, 0);
    if (bis != suchindexFertig || !version || !anzahl) {
      anfrage.reset();
    } else if (*version != gebaut) {
      anfrage.reset();
      antwort.indexPruefen = true;
    } else {
      nachrichten = *anzahl;
    }
    if (!anfrage) {
      einzeln();
    }
  }
  const Suchgrenzen g = grenzen.value_or(suchgrenzen(limit));

  const Anweisung& weg = chat.empty() ? a.zeitweg : a.chatweg;
  Lauf lauf(weg);
  if ((chat.empty() ? binde(*lauf, m) : binde(*lauf, m, chat)) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
  }
  // limit < 0 means no limit to SQLite; 0 gives nothing (the walk then reads no row).
  Gang gang{*lauf, limit < 0 ? std::numeric_limits<std::int64_t>::max() : limit, {}};
  const std::int64_t ohneEnde = std::numeric_limits<std::int64_t>::max();
  if (gang.gehe(anfrage ? g.ersterGang : ohneEnde) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
  }
  bool ueberIndex = false;
  if (!gang.fertig()) {
    // k matches in w rows: the word is in about k * N / w messages; the rest of the walk
    // needs about (limit - k) * w / k rows, the index plan costs about that many matches.
    const double k = static_cast<double>(gang.treffer.size());
    const double w = static_cast<double>(gang.gelesen);
    const double n = static_cast<double>(std::max<std::int64_t>(nachrichten, gang.gelesen));
    const double restGang = k > 0 ? (static_cast<double>(limit) - k) * w / k : 0;
    const double indexKosten = k > 0 ? g.indexFaktor * k * n / w : 0;
    if (k == 0 || indexKosten < restGang) {
      ueberIndex = true;
    } else {
      const std::int64_t bis =
          g.gang > 0 ? g.gang : gang.gelesen + 2 * static_cast<std::int64_t>(restGang);
      if (gang.gehe(bis) != SQLITE_OK) {
        return std::unexpected(sqliteFehler(db));
      }
      ueberIndex = !gang.fertig();
    }
  }
  if (ueberIndex) {
    Lauf suche(a.ueberIndex);
    const std::string_view q = *anfrage;
    if (binde(*suche, q, m, chat, limit) != SQLITE_OK) {
      return std::unexpected(sqliteFehler(db));
    }
    auto liste = scanNachrichten(db, *suche);
    if (liste) {
      antwort.liste = std::move(*liste);
      antwort.weg = Suchweg::index;
      return antwort;
    }
    // A damaged index: the walk gives the answer, and the writer rebuilds the index.
    antwort.indexPruefen = true;
    einzeln();
    if (gang.gehe(ohneEnde) != SQLITE_OK) {
      return std::unexpected(sqliteFehler(db));
    }
  }
  if (ganzerGang.owns_lock()) {
    ganzerGang.unlock();  // the rows of the page are read by rowid
  }
  auto liste = zeilen(db, a.zeile, gang.treffer);
  if (!liste) {
    return std::unexpected(liste.error());
  }
  antwort.liste = std::move(*liste);
  return antwort;
}

}  // namespace archiv
