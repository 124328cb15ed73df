// Hintergrund: short background tasks of the bridge (the group subject queries) that run
// beside the event thread. Each task gets a thread of its own; finished threads are joined
// when the next task starts, and `warte` (also run by the destructor) joins the rest, so no
// task outlives the client and the store it uses. Owned by the bridge; any thread.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace talsteg {

class Hintergrund {
 public:
  Hintergrund() = default;
  Hintergrund(const Hintergrund&) = delete;
  Hintergrund& operator=(const Hintergrund&) = delete;
  ~Hintergrund() { warte(); }

  // Runs the task on a thread of its own and returns at once. After `warte` has begun,
  // the task is not started.
  void starte(std::function<void()> aufgabe);

  // Waits for every task started so far; later `starte` calls do nothing.
  void warte();

 private:
  struct Lauf {
    std::thread faden;
    std::shared_ptr<std::atomic<bool>> fertig;
  };

  std::mutex mu_;
  bool geschlossen_ = false;
  std::list<Lauf> laeufe_;
};

}  // namespace talsteg
