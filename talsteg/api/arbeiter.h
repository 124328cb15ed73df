// The threads that run the HTTP handlers: a pool that starts a thread when a task finds none
// free (up to a ceiling) and lets a thread end after it sat idle for a while, so a quiet
// server holds no handler threads. Owned by the server; any thread may call gib, the owner's
// thread destroys it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace talsteg {

class Arbeiter {
 public:
  // At most `hoechstens` threads; an idle one ends after `ruhe`.
  Arbeiter(std::size_t hoechstens, std::chrono::milliseconds ruhe);
  // Drops the tasks that have not started and joins every thread (after its current task).
  ~Arbeiter();
  Arbeiter(const Arbeiter&) = delete;
  Arbeiter& operator=(const Arbeiter&) = delete;

  // Queues the task. False when it could not be queued: no thread is running and none could
  // be started (the task is then dropped).
  bool gib(std::function<void()> aufgabe);

  // Threads running now, busy or idle.
  std::size_t faeden();

 private:
  void arbeite(std::list<std::thread>::iterator selbst);
  void raeumeAuf();  // REQUIRES: mu_ held

  const std::size_t hoechstens_;
  const std::chrono::milliseconds ruhe_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> aufgaben_;
  std::list<std::thread> faeden_;
  std::list<std::thread> beendete_;  // ended threads, joined at the next call or at the end
  std::size_t frei_ = 0;
  bool ende_ = false;
};

}  // namespace talsteg
