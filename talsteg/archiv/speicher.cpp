#include "talsteg/archiv/speicher.h"

#include <algorithm>
#include <utility>

#include "gemeinsam/utf8.h"
#include "talsteg/archiv/like.h"
#include "talsteg/archiv/sqlite_adresse.h"

namespace archiv {

// A prepared statement, finalised when it goes. Outside the file's anonymous namespace: the
// store's statement table (Speicher::Anweisungen) holds them.
struct Finalisierer {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using Anweisung = std::unique_ptr<sqlite3_stmt, Finalisierer>;

namespace {

constexpr const char* schema = R"sql(CREATE TABLE IF NOT EXISTS chats (
  jid TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  gruppe INTEGER NOT NULL DEFAULT 0,
  letzte INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS nachrichten (
  chat TEXT NOT NULL,
  id TEXT NOT NULL,
  absender TEXT NOT NULL DEFAULT '',
  absender_name TEXT NOT NULL DEFAULT '',
  von_mir INTEGER NOT NULL DEFAULT 0,
  zeit INTEGER NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  art TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT '',
  sekunden INTEGER NOT NULL DEFAULT 0,
  medien BLOB,
  PRIMARY KEY (chat, id)
);
CREATE INDEX IF NOT EXISTS nachrichten_zeit ON nachrichten (chat, zeit);
CREATE INDEX IF NOT EXISTS nachrichten_alle ON nachrichten (zeit);
)sql";

constexpr const char* sqlChat = R"sql(INSERT INTO chats (jid, name, gruppe, letzte) VALUES (?, ?, ?, ?)
  ON CONFLICT(jid) DO UPDATE SET
    name = CASE WHEN excluded.name <> '' THEN excluded.name ELSE chats.name END,
    gruppe = excluded.gruppe,
    letzte = MAX(chats.letzte, excluded.letzte))sql";

constexpr const char* sqlChatName = "SELECT name FROM chats WHERE jid = ?";

constexpr const char* sqlNachricht = R"sql(INSERT INTO nachrichten (chat, id, absender, absender_name, von_mir, zeit, text, art, mime, sekunden, medien)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
  ON CONFLICT(chat, id) DO UPDATE SET
    text = CASE WHEN excluded.text <> '' THEN excluded.text ELSE nachrichten.text END,
    absender_name = CASE WHEN excluded.absender_name <> '' THEN excluded.absender_name ELSE nachrichten.absender_name END,
    medien = COALESCE(excluded.medien, nachrichten.medien))sql";

constexpr const char* sqlChats = R"sql(SELECT c.jid, c.name, c.gruppe, c.letzte,
    COALESCE((SELECT n.text FROM nachrichten n WHERE n.chat = c.jid ORDER BY n.zeit DESC LIMIT 1), '')
  FROM chats c
  WHERE (? = '' OR c.name LIKE ? ESCAPE '\' OR c.jid LIKE ? ESCAPE '\')
  ORDER BY c.letzte DESC LIMIT ?)sql";

constexpr const char* sqlNachrichten = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.chat = ? AND (? = 0 OR n.zeit < ?) ORDER BY n.zeit DESC LIMIT ?)sql";

constexpr const char* sqlSuche = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.text LIKE ? ESCAPE '\' AND (? = '' OR n.chat = ?) ORDER BY n.zeit DESC LIMIT ?)sql";

constexpr const char* sqlMedien =
    "SELECT art, mime, sekunden, medien FROM nachrichten WHERE chat = ? AND id = ?";
constexpr const char* sqlZahlChats = "SELECT COUNT(*) FROM chats";
constexpr const char* sqlZahlNachrichten = "SELECT COUNT(*) FROM nachrichten";

constexpr std::size_t vorschauLaenge = 120;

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

// Texts are bound without a copy: they outlive the statement's run. An empty view may have
// no data pointer, which SQLite would take for NULL, so it becomes "".
int binde1(sqlite3_stmt* s, int i, std::string_view text) {
  return sqlite3_bind_text64(s, i, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}
int binde1(sqlite3_stmt* s, int i, std::int64_t zahl) { return sqlite3_bind_int64(s, i, zahl); }
int binde1(sqlite3_stmt* s, int i, bool wahr) { return sqlite3_bind_int(s, i, wahr ? 1 : 0); }
int binde1(sqlite3_stmt* s, int i, std::optional<std::string_view> bytes) {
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

  std::string text(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    if (p == nullptr) {
      fehlt = fehlt || sqlite3_column_type(s, i) != SQLITE_NULL;
      return {};
    }
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
  }
  std::int64_t zahl(int i) { return sqlite3_column_int64(s, i); }
  bool wahr(int i) { return sqlite3_column_int64(s, i) != 0; }
  std::optional<std::string> bytes(int i) {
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
};

Fehler geschlossen() {
  return Fehler{FehlerArt::geschlossen, "database is closed", 0};
}

std::string vorschau(std::string text) {
  if (gemeinsam::codePunkte(text) <= vorschauLaenge) {
    return text;
  }
  return gemeinsam::ersteCodePunkte(text, vorschauLaenge) + "\u2026";
}

// Reads the ten message columns of every remaining row, in field order.
std::expected<std::vector<Nachricht>, Fehler> scanNachrichten(sqlite3* db, sqlite3_stmt* s) {
  std::vector<Nachricht> liste;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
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
      return std::unexpected(Fehler{FehlerArt::datenbank, sqlite3_errstr(SQLITE_NOMEM),
                                    SQLITE_NOMEM});
    }
    liste.push_back(std::move(n));
  }
  if (rc != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db));
  }
  return liste;
}

}  // namespace

struct Speicher::Anweisungen {
  Anweisung chat, chatName, nachricht, chats, nachrichten, suche, medien, zahlChats,
      zahlNachrichten;
};

std::expected<std::unique_ptr<Speicher>, Fehler> OeffneSpeicher(std::string_view pfad) {
  auto db = oeffneSqlite(sqliteAdresseFuer(pfad, "_busy_timeout=5000&_journal_mode=WAL"));
  if (!db) {
    return std::unexpected(db.error());
  }
  if (sqlite3_exec(db->get(), schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db->get()));
  }
  // Declared after the connection, so on a failure below the statements go first.
  auto a = std::make_unique<Speicher::Anweisungen>();
  const std::pair<Anweisung*, const char*> liste[] = {
      {&a->chat, sqlChat},
      {&a->chatName, sqlChatName},
      {&a->nachricht, sqlNachricht},
      {&a->chats, sqlChats},
      {&a->nachrichten, sqlNachrichten},
      {&a->suche, sqlSuche},
      {&a->medien, sqlMedien},
      {&a->zahlChats, sqlZahlChats},
      {&a->zahlNachrichten, sqlZahlNachrichten},
  };
  for (const auto& [ziel, sql] : liste) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db->get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK) {
      return std::unexpected(sqliteFehler(db->get()));
    }
    ziel->reset(s);
  }
  return std::unique_ptr<Speicher>(new Speicher(std::move(*db), std::move(a)));
}

Speicher::Speicher(SqliteHandle db, std::unique_ptr<Anweisungen> anweisungen)
    : db_(std::move(db)), anweisungen_(std::move(anweisungen)) {}

Speicher::~Speicher() {
  Close();
}

std::expected<void, Fehler> Speicher::Close() {
  std::lock_guard sperre(mu_);
  anweisungen_.reset();
  db_.reset();
  return {};
}

std::expected<void, Fehler> Speicher::Chat(std::string_view jid, std::string_view name,
                                           bool gruppe, std::int64_t letzte) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  Lauf lauf(anweisungen_->chat);
  if (binde(*lauf, jid, name, gruppe, letzte) != SQLITE_OK ||
      sqlite3_step(*lauf) != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  return {};
}

std::string Speicher::ChatName(std::string_view jid) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return {};
  }
  Lauf lauf(anweisungen_->chatName);
  if (binde(*lauf, jid) != SQLITE_OK || sqlite3_step(*lauf) != SQLITE_ROW) {
    return {};
  }
  Zeile z{*lauf};
  std::string name = z.text(0);
  return z.fehlt ? std::string() : name;
}

std::expected<void, Fehler> Speicher::Nachricht(const archiv::Nachricht& n,
                                                std::string_view mime,
                                                std::optional<std::string_view> medien) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  Lauf lauf(anweisungen_->nachricht);
  const std::string_view chat = n.chat, id = n.id, absender = n.absender,
                         absenderName = n.absenderName, text = n.text, art = n.art;
  if (binde(*lauf, chat, id, absender, absenderName, n.vonMir, n.zeit, text, art, mime,
            n.sekunden, medien) != SQLITE_OK ||
      sqlite3_step(*lauf) != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  return {};
}

std::expected<std::vector<archiv::Chat>, Fehler> Speicher::Chats(std::string_view suchtext,
                                                                 std::int64_t limit) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  // The pattern is bound without a copy, so it must outlive the statement's run.
  const std::string muster = like(suchtext);
  const std::string_view m = muster;
  Lauf lauf(anweisungen_->chats);
  if (binde(*lauf, suchtext, m, m, limit) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  std::vector<archiv::Chat> chats;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(*lauf)) == SQLITE_ROW) {
    Zeile z{*lauf};
    archiv::Chat c;
    c.jid = z.text(0);
    c.name = z.text(1);
    c.gruppe = z.wahr(2);
    c.letzte = z.zahl(3);
    c.vorschau = vorschau(z.text(4));
    if (z.fehlt) {
      return std::unexpected(Fehler{FehlerArt::datenbank, sqlite3_errstr(SQLITE_NOMEM),
                                    SQLITE_NOMEM});
    }
    chats.push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  return chats;
}

std::expected<std::vector<archiv::Nachricht>, Fehler> Speicher::Nachrichten(
    std::string_view chat, std::int64_t vor, std::int64_t limit) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  Lauf lauf(anweisungen_->nachrichten);
  if (binde(*lauf, chat, vor, vor, limit) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  auto liste = scanNachrichten(db_.get(), *lauf);
  if (liste) {
    std::ranges::reverse(*liste);
  }
  return liste;
}

std::expected<std::vector<archiv::Nachricht>, Fehler> Speicher::Suche(std::string_view suchtext,
                                                                      std::string_view chat,
                                                                      std::int64_t limit) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  const std::string muster = like(suchtext);
  const std::string_view m = muster;
  Lauf lauf(anweisungen_->suche);
  if (binde(*lauf, m, chat, chat, limit) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  return scanNachrichten(db_.get(), *lauf);
}

std::expected<MedienDaten, Fehler> Speicher::Medien(std::string_view chat, std::string_view id) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  Lauf lauf(anweisungen_->medien);
  if (binde(*lauf, chat, id) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  const int rc = sqlite3_step(*lauf);
  if (rc == SQLITE_DONE) {
    return std::unexpected(nichtGefunden);
  }
  if (rc != SQLITE_ROW) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  Zeile z{*lauf};
  MedienDaten m{z.text(0), z.text(1), z.zahl(2), z.bytes(3)};
  if (z.fehlt) {
    return std::unexpected(Fehler{FehlerArt::datenbank, sqlite3_errstr(SQLITE_NOMEM),
                                  SQLITE_NOMEM});
  }
  return m;
}

Anzahlen Speicher::Zahlen() {
  std::lock_guard sperre(mu_);
  Anzahlen zahlen;
  if (!db_) {
    return zahlen;
  }
  const auto zaehle = [](const Anweisung& a) -> std::int64_t {
    Lauf lauf(a);
    return sqlite3_step(*lauf) == SQLITE_ROW ? sqlite3_column_int64(*lauf, 0) : 0;
  };
  zahlen.chats = zaehle(anweisungen_->zahlChats);
  zahlen.nachrichten = zaehle(anweisungen_->zahlNachrichten);
  return zahlen;
}

std::expected<void, Fehler> Speicher::ChatUndNachricht(std::string_view name, bool gruppe,
                                                       const archiv::Nachricht& n,
                                                       std::string_view mime,
                                                       std::optional<std::string_view> medien) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  sqlite3* db = db_.get();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
  }
  // The error is taken before a statement is reset, while SQLite still reports it.
  const auto schreibe = [&]() -> std::optional<Fehler> {
    const std::string_view chat = n.chat, id = n.id, absender = n.absender,
                           absenderName = n.absenderName, text = n.text, art = n.art;
    {
      Lauf lauf(anweisungen_->chat);
      if (binde(*lauf, chat, name, gruppe, n.zeit) != SQLITE_OK ||
          sqlite3_step(*lauf) != SQLITE_DONE) {
        return sqliteFehler(db);
      }
    }
    Lauf lauf(anweisungen_->nachricht);
    if (binde(*lauf, chat, id, absender, absenderName, n.vonMir, n.zeit, text, art, mime,
              n.sekunden, medien) != SQLITE_OK ||
        sqlite3_step(*lauf) != SQLITE_DONE) {
      return sqliteFehler(db);
    }
    return std::nullopt;
  };
  std::optional<Fehler> fehler = schreibe();
  if (!fehler && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fehler = sqliteFehler(db);
  }
  if (fehler) {
    // A failed COMMIT (a full disk) can leave the transaction open; it must not swallow the
    // next caller's writes.
    if (sqlite3_get_autocommit(db) == 0) {
      (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return std::unexpected(*fehler);
  }
  return {};
}

}  // namespace archiv
