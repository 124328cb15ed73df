// The archive's read-only connections: a small pool beside the one writing connection, so
// that no read waits for a write or for another read (up to `hoechstens` at once; one more
// waits for the next free connection), except a search walking the rows of all chats, which
// waits for the one running (see suchplan.h). Each holds two descriptors (the file and its WAL).
// Owned by the store; any thread may borrow one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "talsteg/archiv/anweisung.h"
#include "talsteg/archiv/fehler.h"
#include "talsteg/archiv/sqlite_oeffnen.h"
#include "talsteg/archiv/suchplan.h"

namespace archiv {

// One read-only connection with its statements, used by one thread at a time.
struct Leser {
  // Declared first, so it is closed after its statements are finalised.
  SqliteHandle db;
  Anweisung chats, nachrichten, medien, zahlen;
  SuchAnweisungen suche;
};

class LeserPool;

// A borrowed connection; it goes back to the pool when this goes.
class Ausgeliehen {
 public:
  Ausgeliehen(LeserPool* pool, std::unique_ptr<Leser> leser)
      : pool_(pool), leser_(std::move(leser)) {}
  ~Ausgeliehen();
  Ausgeliehen(Ausgeliehen&& o) noexcept = default;
  Ausgeliehen& operator=(Ausgeliehen&&) = delete;
  Ausgeliehen(const Ausgeliehen&) = delete;
  Ausgeliehen& operator=(const Ausgeliehen&) = delete;
  Leser& operator*() const { return *leser_; }
  Leser* operator->() const { return leser_.get(); }

 private:
  LeserPool* pool_;
  std::unique_ptr<Leser> leser_;
};

class LeserPool {
 public:
  // `uri` as for oeffneSqlite; connections are opened read-only when first needed.
  LeserPool(std::string uri, std::size_t hoechstens);
  ~LeserPool() { schliesse(); }
  LeserPool(const LeserPool&) = delete;
  LeserPool& operator=(const LeserPool&) = delete;

  // A free connection, a new one while fewer than `hoechstens` exist, or else the next one
  // returned. Fails with FehlerArt::geschlossen after `schliesse`, or with the error of
  // opening a connection.
  std::expected<Ausgeliehen, Fehler> leihe();

  // Closes the idle connections, waits until the borrowed ones are back and closes them;
  // later `leihe` calls fail. Safe against concurrent calls.
  void schliesse();

 private:
  friend class Ausgeliehen;
  void gibZurueck(std::unique_ptr<Leser> leser);

  const std::string uri_;
  const std::size_t hoechstens_;
  std::mutex ganzerGang_;  // one walk over every row at a time (see suchplan.h)
  std::mutex mu_;
  std::condition_variable frei_;
  std::vector<std::unique_ptr<Leser>> freie_;  // guarded by mu_
  std::size_t offen_ = 0;                      // connections open, idle or borrowed
  bool geschlossen_ = false;
};

}  // namespace archiv
