// The message archive: "nachrichten.db" and every statement the system runs against it.
// Owned by the bridge for the life of the process. Any thread may call any method. Writes
// (and ChatName) run on the one writing connection, one at a time; reads (Chats,
// Nachrichten, Suche, Medien, Zahlen) run on a small pool of read-only connections beside
// it, so they wait neither for a write nor for each other. A background thread of the store
// builds the search index in short batches on the writing connection. A write that returns
// without an error is committed: the bridge acknowledges a delivered item only after that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talsteg/archiv/anweisung.h"
#include "talsteg/archiv/chat.h"
#include "talsteg/archiv/fehler.h"
#include "talsteg/archiv/nachricht.h"
#include "talsteg/archiv/leser.h"
#include "talsteg/archiv/sqlite_oeffnen.h"

namespace archiv {

// What `Medien` gives for one message.
struct MedienDaten {
  std::string art;
  std::string mime;
  std::int64_t sekunden = 0;
  std::optional<std::string> medien;  // none when the column is NULL

  bool operator==(const MedienDaten&) const = default;
};

// What a message upsert did: wrote (inserted, or completed a row of the same sender), or left
// the stored row alone because it belongs to another sender. Message ids are chosen by the
// sending device, so any contact can send one that equals an id already stored; such a
// message must not rewrite the row.
enum class Eintrag { geschrieben, fremd };

struct Anzahlen {
  std::int64_t chats = 0;
  std::int64_t nachrichten = 0;

  bool operator==(const Anzahlen&) const = default;
};

class Speicher;

// Opens (creating when missing) the archive at an absolute path, in WAL mode with a busy
// timeout of 5000 ms and synchronous NORMAL, runs the schema script, adds what the store
// keeps beside it (counts, indexes; see zusaetze.h), prepares every statement and starts
// the search index build when the index is incomplete. On failure nothing stays open.
std::expected<std::unique_ptr<Speicher>, Fehler> OeffneSpeicher(std::string_view pfad);

class Speicher {
 public:
  ~Speicher();
  Speicher(const Speicher&) = delete;
  Speicher& operator=(const Speicher&) = delete;

  // Stops the index build, waits for running reads and closes every connection. Later calls
  // fail with FehlerArt::geschlossen ("database is closed"). A second Close does nothing;
  // safe against concurrent calls.
  std::expected<void, Fehler> Close();

  // Upserts a chat: a new row gets all values; a known row takes a non-empty name, always
  // the new gruppe, and the larger letzte (Unix ms; gemeinsam::keineZeit when unknown).
  std::expected<void, Fehler> Chat(std::string_view jid, std::string_view name, bool gruppe,
                                   std::int64_t letzte);

  // The stored name of a chat; '' when there is none or the query fails.
  std::string ChatName(std::string_view jid);

  // Upserts a message (its chatName is ignored). A stored message takes only a non-empty
  // text and sender name and present media bytes, and only from a row with the stored
  // absender and vonMir; everything else keeps its first value. A row of another sender
  // changes nothing and gives Eintrag::fremd.
  std::expected<Eintrag, Fehler> Nachricht(const archiv::Nachricht& nachricht,
                                         std::string_view mime,
                                         std::optional<std::string_view> medien);

  // Chats whose name or jid contains the search text ('' = all), newest letzte first.
  std::expected<std::vector<archiv::Chat>, Fehler> Chats(std::string_view suchtext,
                                                         std::int64_t limit);

  // The newest `limit` messages of a chat older than vor (0 = no bound), oldest first.
  std::expected<std::vector<archiv::Nachricht>, Fehler> Nachrichten(std::string_view chat,
                                                                    std::int64_t vor,
                                                                    std::int64_t limit);

  // Messages whose text contains the search text, in the chat with exactly this address or
  // in all chats when chat is '', newest first (see suchplan.h).
  std::expected<std::vector<archiv::Nachricht>, Fehler> Suche(std::string_view suchtext,
                                                              std::string_view chat,
                                                              std::int64_t limit);

  // Kind, media type, duration and media bytes of one message; nichtGefunden when no row.
  std::expected<MedienDaten, Fehler> Medien(std::string_view chat, std::string_view id);

  // Number of chat rows and message rows, as the triggers keep them; 0 and 0 on failure.
  Anzahlen Zahlen();

  // One message with its chat: upserts the chat row (jid nachricht.chat, the name, gruppe,
  // letzte nachricht.zeit) as Chat does and the message row as Nachricht does, in one
  // transaction. Either both rows are written or neither, so the chat list never shows the
  // time of a message the archive lacks; a message of another sender (Eintrag::fremd)
  // writes neither.
  std::expected<Eintrag, Fehler> ChatUndNachricht(std::string_view name, bool gruppe,
                                                  const archiv::Nachricht& nachricht,
                                                  std::string_view mime,
                                                  std::optional<std::string_view> medien);

 private:
  struct Anweisungen;
  friend std::expected<std::unique_ptr<Speicher>, Fehler> OeffneSpeicher(std::string_view);

  Speicher(SqliteHandle db, std::unique_ptr<Anweisungen> anweisungen,
           std::unique_ptr<LeserPool> leser);

  // The index build: one batch at a time under mu_, a short pause between batches so that
  // writes get in; once complete, it indexes new messages every bauRuhe in one batch, and
  // checks the index when a search asks for it.
  void baue(std::stop_token halt);

  // The two upserts on the writing connection. REQUIRES: mu_ held, the store open.
  std::expected<void, Fehler> schreibeChat(std::string_view jid, std::string_view name,
                                           bool gruppe, std::int64_t letzte);
  std::expected<Eintrag, Fehler> schreibeNachricht(const archiv::Nachricht& nachricht,
                                                   std::string_view mime,
                                                   std::optional<std::string_view> medien);
  void indexPruefen();

  std::mutex mu_;
  // Both are null once the store is closed; guarded by mu_. The statements are declared
  // after the connection so that they are finalized before it closes.
  SqliteHandle db_;
  std::unique_ptr<Anweisungen> anweisungen_;
  std::unique_ptr<LeserPool> leser_;  // set at construction, closed by Close

  std::mutex schliessMu_;  // one Close at a time
  std::mutex bauMu_;
  std::condition_variable_any bauSignal_;
  bool pruefen_ = false;  // guarded by bauMu_
  std::jthread bau_;      // last: stopped and joined first
};

}  // namespace archiv
