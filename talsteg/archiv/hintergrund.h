// Hintergrund: background tasks of the bridge (group subject queries, connection attempts, the
// QR task, erasures) that run beside the event thread. Each task gets a thread of its own;
// finished threads are joined when the next task starts, and `warte` (also run by the
// destructor) joins the rest, so no task outlives what it uses. Owned by the bridge; any thread,
// but never a task of the same runner calling `warte` (it would wait for itself).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "gemeinsam/mutex.h"

namespace talsteg {

class Hintergrund {
 public:
  Hintergrund() = default;
  Hintergrund(const Hintergrund&) = delete;
  Hintergrund& operator=(const Hintergrund&) = delete;
  ~Hintergrund() { warte(); }

  // Runs the task on a thread of its own and returns at once. After `warte` has begun,
  // the task is not started.
  void starte(std::function<void()> aufgabe) SCHLIESST_AUS(mu_);

  // Waits for every task started so far; later `starte` calls do nothing. Callers at the same
  // time all return only once every task has ended.
  void warte() SCHLIESST_AUS(mu_);

 private:
  struct Lauf {
    std::thread faden;
    std::shared_ptr<std::atomic<bool>> fertig;
  };

  gemeinsam::Mutex mu_;
  std::condition_variable leer_;  // signalled when the last joining caller is done
  bool geschlossen_ BEWACHT_VON(mu_) = false;
  int joinende_ BEWACHT_VON(mu_) = 0;  // callers of warte joining threads right now
  std::list<Lauf> laeufe_ BEWACHT_VON(mu_);
};

}  // namespace talsteg
