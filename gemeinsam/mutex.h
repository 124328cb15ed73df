// Mutex and Sperre: std::mutex with Clang's thread-safety attributes, so that a lock rule is
// checked by the compiler (-Wthread-safety) instead of standing in a comment. A field marked
// BEWACHT_VON(mu_) may only be touched with mu_ held; a method marked VERLANGT(mu_) only be
// called with it held, SCHLIESST_AUS(mu_) only without. Other compilers see plain code.
// Value-free helpers; a Mutex belongs to the object that declares it, any thread may lock it.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define GEMEINSAM_TS(x) __attribute__((x))
#else
#define GEMEINSAM_TS(x)
#endif

#define SPERRBAR GEMEINSAM_TS(capability("mutex"))
#define SPERRT_BEREICH GEMEINSAM_TS(scoped_lockable)
#define BEWACHT_VON(x) GEMEINSAM_TS(guarded_by(x))
#define VERLANGT(...) GEMEINSAM_TS(requires_capability(__VA_ARGS__))
#define SCHLIESST_AUS(...) GEMEINSAM_TS(locks_excluded(__VA_ARGS__))
#define NIMMT(...) GEMEINSAM_TS(acquire_capability(__VA_ARGS__))
#define GIBT_FREI(...) GEMEINSAM_TS(release_capability(__VA_ARGS__))

namespace gemeinsam {

class SPERRBAR Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() NIMMT() { mu_.lock(); }
  void unlock() GIBT_FREI() { mu_.unlock(); }

  // Waits on the condition until woken (spuriously too); the mutex is held again on return.
  void warte(std::condition_variable& bedingung) VERLANGT(this) {
    std::unique_lock<std::mutex> sperre(mu_, std::adopt_lock);
    bedingung.wait(sperre);
    sperre.release();
  }

 private:
  std::mutex mu_;
};

// Holds the mutex from construction to the end of the scope.
class SPERRT_BEREICH Sperre {
 public:
  explicit Sperre(Mutex& mu) NIMMT(mu) : mu_(mu) { mu_.lock(); }
  ~Sperre() GIBT_FREI() { mu_.unlock(); }
  Sperre(const Sperre&) = delete;
  Sperre& operator=(const Sperre&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace gemeinsam
