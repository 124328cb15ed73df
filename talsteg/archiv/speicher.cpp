#include "talsteg/archiv/speicher.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "gemeinsam/utf8.h"
#include "talsteg/archiv/like.h"
#include "talsteg/archiv/sqlite_adresse.h"
#include "talsteg/archiv/zusaetze.h"

namespace archiv {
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
    medien = COALESCE(excluded.medien, nachrichten.medien)
  WHERE nachrichten.absender = excluded.absender AND nachrichten.von_mir = excluded.von_mir)sql";

constexpr std::size_t vorschauLaenge = 120;

// Readers at most: enough for the read routes of one parent application at once; a further
// read waits for the next free connection.
constexpr std::size_t leserZahl = 6;

// Messages per build batch: a batch holds the writing connection for a few milliseconds.
constexpr std::int64_t bauSchritt = 1000;
constexpr auto bauPause = std::chrono::milliseconds(2);
constexpr auto bauWiederholung = std::chrono::seconds(1);
// How often a complete index looks for new messages to index.
constexpr auto bauRuhe = std::chrono::milliseconds(100);

Fehler geschlossen() {
  return Fehler{FehlerArt::geschlossen, "database is closed", 0};
}

std::string vorschau(std::string text) {
  if (gemeinsam::codePunkte(text) <= vorschauLaenge) {
    return text;
  }
  return gemeinsam::ersteCodePunkte(text, vorschauLaenge) + "\u2026";
}

}  // namespace

struct Speicher::Anweisungen {
  Anweisung chat, chatName, nachricht;
};

std::expected<std::unique_ptr<Speicher>, Fehler> OeffneSpeicher(std::string_view pfad) {
  auto db = oeffneSqlite(sqliteAdresseFuer(pfad, "_busy_timeout=5000&_journal_mode=WAL"));
  if (!db) {
    return std::unexpected(db.error());
  }
  if (sqlite3_exec(db->get(), schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db->get()));
  }
  if (auto r = richteZusaetzeEin(db->get()); !r) {
    return std::unexpected(r.error());
  }
  // Declared after the connection, so on a failure below the statements go first.
  auto a = std::make_unique<Speicher::Anweisungen>();
  const std::pair<Anweisung*, const char*> liste[] = {
      {&a->chat, sqlChat},
      {&a->chatName, sqlChatName},
      {&a->nachricht, sqlNachricht},
  };
  for (const auto& [ziel, sql] : liste) {
    auto s = bereite(db->get(), sql);
    if (!s) {
      return std::unexpected(s.error());
    }
    *ziel = std::move(*s);
  }
  auto leser = std::make_unique<LeserPool>(
      sqliteAdresseFuer(pfad, "mode=ro&_busy_timeout=5000"), leserZahl);
  {
    // Every reader now: a file the readers cannot open fails the opening, and the store's
    // descriptors stay the same from here on (SQLite keeps the descriptor of a closed
    // connection while another one holds a lock on the file, so readers opened and closed
    // as the load comes and goes would leave descriptors behind).
    std::vector<Ausgeliehen> alle;
    for (std::size_t i = 0; i < leserZahl; ++i) {
      auto l = leser->leihe();
      if (!l) {
        return std::unexpected(l.error());
      }
      alle.push_back(std::move(*l));
    }
  }
  return std::unique_ptr<Speicher>(new Speicher(std::move(*db), std::move(a), std::move(leser)));
}

Speicher::Speicher(SqliteHandle db, std::unique_ptr<Anweisungen> anweisungen,
                   std::unique_ptr<LeserPool> leser)
    : db_(std::move(db)), anweisungen_(std::move(anweisungen)), leser_(std::move(leser)) {
  bau_ = std::jthread([this](std::stop_token halt) { baue(std::move(halt)); });
}

Speicher::~Speicher() {
  Close();
}

std::expected<void, Fehler> Speicher::Close() {
  std::lock_guard schliessen(schliessMu_);
  if (bau_.joinable()) {
    bau_.request_stop();
    bau_.join();
  }
  leser_->schliesse();
  std::lock_guard sperre(mu_);
  anweisungen_.reset();
  db_.reset();
  return {};
}

void Speicher::indexPruefen() {
  std::lock_guard sperre(bauMu_);
  pruefen_ = true;
  bauSignal_.notify_all();
}

void Speicher::baue(std::stop_token halt) {
  bool pruefen = false;  // the opening has checked the index
  while (!halt.stop_requested()) {
    std::expected<bool, Fehler> fertig = false;
    {
      std::lock_guard sperre(mu_);
      if (!db_) {
        return;
      }
      if (pruefen) {
        // What is missing comes back, and a schema change (VACUUM among them) empties the
        // index; if neither happened, a search found the index damaged: it is built again.
        auto neu = richteZusaetzeEin(db_.get());
        if (neu && !*neu) {
          (void)setzeSuchindexZurueck(db_.get());
        }
        pruefen = false;
      }
      fertig = baueSuchindexWeiter(db_.get(), bauSchritt);
    }
    std::unique_lock sperre(bauMu_);
    const auto pause = !fertig ? bauWiederholung : bauPause;
    if (fertig && *fertig) {
      bauSignal_.wait_for(sperre, halt, bauRuhe, [&] { return pruefen_; });
    } else {
      bauSignal_.wait_for(sperre, halt, pause, [&] { return pruefen_; });
    }
    pruefen = std::exchange(pruefen_, false);
  }
}

std::expected<void, Fehler> Speicher::Chat(std::string_view jid, std::string_view name,
                                           bool gruppe, std::int64_t letzte) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  return schreibeChat(jid, name, gruppe, letzte);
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

std::expected<Eintrag, Fehler> Speicher::Nachricht(const archiv::Nachricht& n,
                                                   std::string_view mime,
                                                   std::optional<std::string_view> medien) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  return schreibeNachricht(n, mime, medien);
}

std::expected<std::vector<archiv::Chat>, Fehler> Speicher::Chats(std::string_view suchtext,
                                                                 std::int64_t limit) {
  auto leser = leser_->leihe();
  if (!leser) {
    return std::unexpected(leser.error());
  }
  sqlite3* db = (*leser)->db.get();
  // The pattern is bound without a copy, so it must outlive the statement's run.
  const std::string muster = like(suchtext);
  const std::string_view m = muster;
  Lauf lauf((*leser)->chats);
  if (binde(*lauf, suchtext, m, m, limit) != SQLITE_OK) {
    return std::unexpected(sqliteFehler(db));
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
      return std::unexpected(speicherVoll());
    }
    chats.push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db));
  }
  return chats;
}

std::expected<std::vector<archiv::Nachricht>, Fehler> Speicher::Nachrichten(
    std::string_view chat, std::int64_t vor, std::int64_t limit) {
  auto leser = leser_->leihe();
  if (!leser) {
    return std::unexpected(leser.error());
  }
  Lauf lauf((*leser)->nachrichten);
  if (binde(*lauf, chat, vor, vor, limit) != SQLITE_OK) {
    return std::unexpected(sqliteFehler((*leser)->db.get()));
  }
  auto liste = scanNachrichten((*leser)->db.get(), *lauf);
  if (liste) {
    std::ranges::reverse(*liste);
  }
  return liste;
}

std::expected<std::vector<archiv::Nachricht>, Fehler> Speicher::Suche(std::string_view suchtext,
                                                                      std::string_view chat,
                                                                      std::int64_t limit) {
  auto leser = leser_->leihe();
  if (!leser) {
    return std::unexpected(leser.error());
  }
  auto antwort = suche((*leser)->db.get(), (*leser)->suche, suchtext, chat, limit);
  if (!antwort) {
    return std::unexpected(antwort.error());
  }
  if (antwort->indexPruefen) {
    indexPruefen();
  }
  return std::move(antwort->liste);
}

std::expected<MedienDaten, Fehler> Speicher::Medien(std::string_view chat, std::string_view id) {
  auto leser = leser_->leihe();
  if (!leser) {
    return std::unexpected(leser.error());
  }
  Lauf lauf((*leser)->medien);
  if (binde(*lauf, chat, id) != SQLITE_OK) {
    return std::unexpected(sqliteFehler((*leser)->db.get()));
  }
  const int rc = sqlite3_step(*lauf);
  if (rc == SQLITE_DONE) {
    return std::unexpected(nichtGefunden);
  }
  if (rc != SQLITE_ROW) {
    return std::unexpected(sqliteFehler((*leser)->db.get()));
  }
  Zeile z{*lauf};
  MedienDaten m{z.text(0), z.text(1), z.zahl(2), z.bytes(3)};
  if (z.fehlt) {
    return std::unexpected(speicherVoll());
  }
  return m;
}

Anzahlen Speicher::Zahlen() {
  Anzahlen zahlen;
  auto leser = leser_->leihe();
  if (!leser) {
    return zahlen;
  }
  Lauf lauf((*leser)->zahlen);
  if (sqlite3_step(*lauf) == SQLITE_ROW) {
    zahlen.chats = sqlite3_column_int64(*lauf, 0);
    zahlen.nachrichten = sqlite3_column_int64(*lauf, 1);
  }
  return zahlen;
}

std::expected<Eintrag, Fehler> Speicher::ChatUndNachricht(std::string_view name, bool gruppe,
                                                          const archiv::Nachricht& n,
                                                          std::string_view mime,
                                                          std::optional<std::string_view> medien) {
  std::lock_guard sperre(mu_);
  if (!db_) {
    return std::unexpected(geschlossen());
  }
  Schreibtransaktion t(db_.get());
  if (auto r = t.beginne(); !r) {
    return std::unexpected(r.error());
  }
  // The message first: a row of another sender leaves the chat row alone as well.
  auto eintrag = schreibeNachricht(n, mime, medien);
  if (!eintrag) {
    return eintrag;
  }
  if (*eintrag == Eintrag::geschrieben) {
    if (auto r = schreibeChat(n.chat, name, gruppe, n.zeit); !r) {
      return std::unexpected(r.error());
    }
  }
  if (auto r = t.schliesse(); !r) {
    return std::unexpected(r.error());
  }
  return eintrag;
}

// The error is taken while the statement's run is still open, before its reset, while
// SQLite still reports it.
std::expected<void, Fehler> Speicher::schreibeChat(std::string_view jid, std::string_view name,
                                                   bool gruppe, std::int64_t letzte) {
  Lauf lauf(anweisungen_->chat);
  if (binde(*lauf, jid, name, gruppe, letzte) != SQLITE_OK ||
      sqlite3_step(*lauf) != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  return {};
}

std::expected<Eintrag, Fehler> Speicher::schreibeNachricht(const archiv::Nachricht& n,
                                                           std::string_view mime,
                                                           std::optional<std::string_view> medien) {
  Lauf lauf(anweisungen_->nachricht);
  const std::string_view chat = n.chat, id = n.id, absender = n.absender,
                         absenderName = n.absenderName, text = n.text, art = n.art;
  if (binde(*lauf, chat, id, absender, absenderName, n.vonMir, n.zeit, text, art, mime,
            n.sekunden, medien) != SQLITE_OK ||
      sqlite3_step(*lauf) != SQLITE_DONE) {
    return std::unexpected(sqliteFehler(db_.get()));
  }
  // The upsert's update applies only to the stored row's own sender; otherwise nothing changed.
  return sqlite3_changes(db_.get()) > 0 ? Eintrag::geschrieben : Eintrag::fremd;
}

}  // namespace archiv
