#include "testhilfe/stoer_vfs.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace testhilfe {

// A file of the wrapper: its own header, then the wrapped file system's file in the same
// allocation (SQLite allocates szOsFile bytes for both).
struct alignas(16) Datei {
  sqlite3_file basis;
  StoerVfs* vfs;
  bool beobachtet;

  sqlite3_file* echt() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

struct StoerVfsZugang {
  static StoerVfs& von(sqlite3_vfs* v) { return *static_cast<StoerVfs*>(v->pAppData); }
  static sqlite3_vfs* echt(sqlite3_vfs* v) { return von(v).echt_; }
};

namespace {

Datei* datei(sqlite3_file* f) { return reinterpret_cast<Datei*>(f); }
sqlite3_file* echt(sqlite3_file* f) { return datei(f)->echt(); }

// The accesses of a watched file go through the countdown first.
int pruefe(sqlite3_file* f, Zugriff art) {
  Datei* d = datei(f);
  return d->beobachtet ? d->vfs->zugriff(art) : SQLITE_OK;
}

int schliessen(sqlite3_file* f) { return echt(f)->pMethods->xClose(echt(f)); }
int lesen(sqlite3_file* f, void* puffer, int menge, sqlite3_int64 ab) {
  return echt(f)->pMethods->xRead(echt(f), puffer, menge, ab);
}
int schreiben(sqlite3_file* f, const void* puffer, int menge, sqlite3_int64 ab) {
  if (const int rc = pruefe(f, Zugriff::schreiben); rc != SQLITE_OK) {
    return rc;
  }
  return echt(f)->pMethods->xWrite(echt(f), puffer, menge, ab);
}
int kuerzen(sqlite3_file* f, sqlite3_int64 groesse) {
  if (const int rc = pruefe(f, Zugriff::schreiben); rc != SQLITE_OK) {
    return rc == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : rc;
  }
  return echt(f)->pMethods->xTruncate(echt(f), groesse);
}
int synchronisieren(sqlite3_file* f, int flags) {
  if (const int rc = pruefe(f, Zugriff::synchronisieren); rc != SQLITE_OK) {
    return rc;
  }
  // Counted, not performed: the tests look at what a running process sees, not at what a
  // power cut would leave, and a real sync costs a disk's flush per commit.
  (void)flags;
  return SQLITE_OK;
}
int groesse(sqlite3_file* f, sqlite3_int64* g) { return echt(f)->pMethods->xFileSize(echt(f), g); }
int sperren(sqlite3_file* f, int stufe) { return echt(f)->pMethods->xLock(echt(f), stufe); }
int entsperren(sqlite3_file* f, int stufe) { return echt(f)->pMethods->xUnlock(echt(f), stufe); }
int gesperrt(sqlite3_file* f, int* aus) {
  return echt(f)->pMethods->xCheckReservedLock(echt(f), aus);
}
int steuern(sqlite3_file* f, int op, void* arg) {
  return echt(f)->pMethods->xFileControl(echt(f), op, arg);
}
int sektor(sqlite3_file* f) { return echt(f)->pMethods->xSectorSize(echt(f)); }
int eigenschaften(sqlite3_file* f) { return echt(f)->pMethods->xDeviceCharacteristics(echt(f)); }
int shmKarte(sqlite3_file* f, int seite, int groesse, int erweitern, void volatile** p) {
  return echt(f)->pMethods->xShmMap(echt(f), seite, groesse, erweitern, p);
}
int shmSperre(sqlite3_file* f, int ab, int n, int flags) {
  return echt(f)->pMethods->xShmLock(echt(f), ab, n, flags);
}
void shmSchranke(sqlite3_file* f) { echt(f)->pMethods->xShmBarrier(echt(f)); }
int shmFrei(sqlite3_file* f, int loeschen) {
  return echt(f)->pMethods->xShmUnmap(echt(f), loeschen);
}
int holen(sqlite3_file* f, sqlite3_int64 ab, int menge, void** p) {
  return echt(f)->pMethods->xFetch(echt(f), ab, menge, p);
}
int freigeben(sqlite3_file* f, sqlite3_int64 ab, void* p) {
  return echt(f)->pMethods->xUnfetch(echt(f), ab, p);
}

const sqlite3_io_methods methoden = {
    3,        schliessen, lesen,         schreiben, kuerzen,   synchronisieren, groesse,
    sperren,  entsperren, gesperrt,      steuern,   sektor,    eigenschaften,   shmKarte,
    shmSperre, shmSchranke, shmFrei,     holen,     freigeben,
};

int oeffne(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* ausFlags) {
  Datei* d = datei(f);
  d->basis.pMethods = nullptr;
  d->vfs = &StoerVfsZugang::von(v);
  d->beobachtet = d->vfs->beobachtet(name);
  if (const int rc = pruefe(f, Zugriff::oeffnen); rc != SQLITE_OK) {
    return rc;
  }
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  sqlite3_file* innen = d->echt();
  innen->pMethods = nullptr;
  const int rc = e->xOpen(e, name, innen, flags, ausFlags);
  if (rc != SQLITE_OK) {
    if (innen->pMethods != nullptr) {
      innen->pMethods->xClose(innen);
    }
    return rc;
  }
  // The wrapped methods are version 3 (shared memory and memory mapping): the wrapper needs
  // them all; the default file system of every platform SQLite runs on has them.
  if (innen->pMethods->iVersion < 3) {
    innen->pMethods->xClose(innen);
    return SQLITE_CANTOPEN;
  }
  d->basis.pMethods = &methoden;
  return SQLITE_OK;
}

int loesche(sqlite3_vfs* v, const char* name, int /*sync*/) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xDelete(e, name, 0);  // no sync of the folder, as with the files (see above)
}
int zugang(sqlite3_vfs* v, const char* name, int flags, int* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xAccess(e, name, flags, aus);
}
int vollerName(sqlite3_vfs* v, const char* name, int n, char* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xFullPathname(e, name, n, aus);
}
void* dlOeffne(sqlite3_vfs* v, const char* name) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xDlOpen(e, name);
}
void dlFehler(sqlite3_vfs* v, int n, char* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  e->xDlError(e, n, aus);
}
void (*dlSymbol(sqlite3_vfs* v, void* h, const char* name))(void) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xDlSym(e, h, name);
}
void dlSchliesse(sqlite3_vfs* v, void* h) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  e->xDlClose(e, h);
}
int zufall(sqlite3_vfs* v, int n, char* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xRandomness(e, n, aus);
}
int schlafe(sqlite3_vfs* v, int mikro) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xSleep(e, mikro);
}
int jetzt(sqlite3_vfs* v, double* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xCurrentTime(e, aus);
}
int letzterFehler(sqlite3_vfs* v, int n, char* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  return e->xGetLastError ? e->xGetLastError(e, n, aus) : 0;
}
int jetzt64(sqlite3_vfs* v, sqlite3_int64* aus) {
  sqlite3_vfs* e = StoerVfsZugang::echt(v);
  if (e->iVersion >= 2 && e->xCurrentTimeInt64 != nullptr) {
    return e->xCurrentTimeInt64(e, aus);
  }
  double tage = 0;
  const int rc = e->xCurrentTime(e, &tage);
  *aus = static_cast<sqlite3_int64>(tage * 86'400'000.0);
  return rc;
}

}  // namespace

StoerVfs::StoerVfs() {
  sqlite3_initialize();
  echt_ = sqlite3_vfs_find(nullptr);
  if (echt_ == nullptr) {
    std::abort();
  }
  vfs_.iVersion = 2;
  vfs_.szOsFile = static_cast<int>(sizeof(Datei)) + echt_->szOsFile;
  vfs_.mxPathname = echt_->mxPathname;
  vfs_.zName = "stoer";
  vfs_.pAppData = this;
  vfs_.xOpen = oeffne;
  vfs_.xDelete = loesche;
  vfs_.xAccess = zugang;
  vfs_.xFullPathname = vollerName;
  vfs_.xDlOpen = dlOeffne;
  vfs_.xDlError = dlFehler;
  vfs_.xDlSym = dlSymbol;
  vfs_.xDlClose = dlSchliesse;
  vfs_.xRandomness = zufall;
  vfs_.xSleep = schlafe;
  vfs_.xCurrentTime = jetzt;
  vfs_.xGetLastError = letzterFehler;
  vfs_.xCurrentTimeInt64 = jetzt64;
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) {
    std::abort();
  }
}

StoerVfs::~StoerVfs() {
  sqlite3_vfs_unregister(&vfs_);
  // Unregistering the default makes the first of the list the default, which need not be
  // the one that was before.
  sqlite3_vfs_register(echt_, 1);
}

void StoerVfs::beobachte(std::string ordner) {
  if (!ordner.empty() && ordner.back() != '/') {
    ordner.push_back('/');
  }
  std::lock_guard sperre(mu_);
  ordner_ = std::move(ordner);
}

bool StoerVfs::beobachtet(const char* pfad) const {
  std::lock_guard sperre(mu_);
  return pfad != nullptr && !ordner_.empty() &&
         std::strncmp(pfad, ordner_.c_str(), ordner_.size()) == 0;
}

void StoerVfs::schaerfe(std::int64_t nach, unsigned arten, Stoerung stoerung, bool dauerhaft) {
  std::lock_guard sperre(mu_);
  countdown_ = nach;
  arten_ = arten;
  stoerung_ = stoerung;
  dauerhaft_ = dauerhaft;
  ausgeloest_ = false;
}

void StoerVfs::entschaerfe() {
  std::lock_guard sperre(mu_);
  countdown_ = 0;
  arten_ = 0;
  ausgeloest_ = false;
}

Zugriffe StoerVfs::zugriffe() const {
  std::lock_guard sperre(mu_);
  return zaehler_;
}

void StoerVfs::nullen() {
  std::lock_guard sperre(mu_);
  zaehler_ = Zugriffe{};
}

int StoerVfs::zugriff(Zugriff art) {
  std::lock_guard sperre(mu_);
  switch (art) {
    case Zugriff::schreiben: ++zaehler_.schreiben; break;
    case Zugriff::synchronisieren: ++zaehler_.synchronisieren; break;
    case Zugriff::oeffnen: ++zaehler_.oeffnen; break;
  }
  if ((arten_ & art) == 0) {
    return SQLITE_OK;
  }
  bool stoeren = ausgeloest_;
  if (!stoeren && countdown_ > 0 && --countdown_ == 0) {
    stoeren = true;
    ausgeloest_ = dauerhaft_;
  }
  if (!stoeren) {
    return SQLITE_OK;
  }
  ++zaehler_.gestoert;
  if (stoerung_ == Stoerung::voll) {
    return SQLITE_FULL;
  }
  switch (art) {
    case Zugriff::schreiben: return SQLITE_IOERR_WRITE;
    case Zugriff::synchronisieren: return SQLITE_IOERR_FSYNC;
    case Zugriff::oeffnen: return SQLITE_CANTOPEN;
  }
  return SQLITE_IOERR;
}

}  // namespace testhilfe
