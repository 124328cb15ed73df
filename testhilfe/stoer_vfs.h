// StoerVfs: an SQLite file system for tests that makes the Nth write, sync or open of the
// files in one folder fail with a full disk or an I/O error, once or for good, and counts
// every such access it sees. While it lives it is the process's default file system and
// wraps the one that was the default before; every connection opened meanwhile must be
// closed before it goes. Owned by one test; any thread may use the connections, the test
// thread arms and reads it. Syncs are counted but not passed on: what a power cut would
// leave is no concern of these tests, and real flushes would make every run slow.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <sqlite3.h>

namespace testhilfe {

// The accesses that can be made to fail; combine with |.
enum Zugriff : unsigned {
  schreiben = 1,        // xWrite and xTruncate
  synchronisieren = 2,  // xSync
  oeffnen = 4,          // xOpen
};

// What a failing access reports: SQLITE_FULL, or the I/O error of its kind
// (SQLITE_IOERR_WRITE, SQLITE_IOERR_TRUNCATE, SQLITE_IOERR_FSYNC, SQLITE_CANTOPEN for an open).
enum class Stoerung { voll, ein_ausgabe };

struct Zugriffe {
  std::int64_t schreiben = 0;
  std::int64_t synchronisieren = 0;
  std::int64_t oeffnen = 0;
  std::int64_t gestoert = 0;  // accesses failed on purpose

  std::int64_t alle() const { return schreiben + synchronisieren + oeffnen; }
};

class StoerVfs {
 public:
  StoerVfs();
  ~StoerVfs();
  StoerVfs(const StoerVfs&) = delete;
  StoerVfs& operator=(const StoerVfs&) = delete;

  // Watches the files opened from now on whose path lies in `ordner`; other files pass
  // untouched.
  void beobachte(std::string ordner);

  // From now on, the `nach`-th watched access of the kinds in `arten` fails (1 = the next
  // one), and with `dauerhaft` every such access after it as well, until entschaerfe().
  void schaerfe(std::int64_t nach, unsigned arten, Stoerung stoerung, bool dauerhaft);
  void entschaerfe();

  // The watched accesses since construction or the last nullen(), failed ones included.
  Zugriffe zugriffe() const;
  void nullen();

  // Called by the file methods: whether a file of this path is watched; counts the access
  // and tells whether it fails, and how (SQLITE_OK when it goes through).
  bool beobachtet(const char* pfad) const;
  int zugriff(Zugriff art);

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* echt_ = nullptr;

  mutable std::mutex mu_;
  std::string ordner_;            // empty: nothing watched; guarded by mu_
  Zugriffe zaehler_;              // guarded by mu_
  std::int64_t countdown_ = 0;    // 0: not armed; guarded by mu_
  unsigned arten_ = 0;            // guarded by mu_
  Stoerung stoerung_ = Stoerung::voll;
  bool dauerhaft_ = false;
  bool ausgeloest_ = false;       // a persistent fault has fired; guarded by mu_

  friend struct StoerVfsZugang;
};

}  // namespace testhilfe
