// Fehlerlauf: tells the first failure of a run of failed archive writes from the ones that
// follow it, so that a full disk gives one line on standard error instead of one per message.
// A successful write ends the run. Owned by the bridge; any thread.
#pragma once

#include <atomic>

namespace talsteg {

class Fehlerlauf {
 public:
  // A write failed; true when it is the first of a run (the caller reports it).
  bool fehlgeschlagen() { return !laeuft_.exchange(true); }
  // A write succeeded: the run, if any, is over.
  void gelungen() { laeuft_.store(false); }

 private:
  std::atomic<bool> laeuft_{false};
};

}  // namespace talsteg
