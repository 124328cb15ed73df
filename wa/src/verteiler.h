// The event delivery of one client: a few threads of the library fed from one queue. Message
// and history events run several at once; every other event (connection state, pairing,
// logout) runs one at a time in the order it was queued, so the application never sees
// "connected" overtaken by an older "pair success". Owned by the client; any thread may queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "wa/events.h"

namespace wa::intern {

class Verteiler {
 public:
  using Zustellung = std::function<void(const Event&)>;

  Verteiler(std::size_t faeden, Zustellung zustellen);
  Verteiler(const Verteiler&) = delete;
  Verteiler& operator=(const Verteiler&) = delete;
  // Drops what was not delivered, waits for running deliveries and joins the threads.
  ~Verteiler();

  void gib(Event ereignis);
  // Drops every event not yet handed to the application.
  void leere();

 private:
  struct Eintrag {
    Event ereignis;
    bool geordnet;
  };

  void arbeite();
  std::deque<Eintrag>::iterator lauffaehig();

  Zustellung zustellen_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Eintrag> schlange_;
  bool geordnetLaeuft_ = false;
  bool ende_ = false;
  std::vector<std::thread> faeden_;
};

}  // namespace wa::intern
