// The event delivery of one client: a few threads of the library fed from one queue. Message
// and history events run several at once; every other event (connection state, pairing,
// logout) runs one at a time in the order it was queued, so the application never sees
// "connected" overtaken by an older "pair success". An event may carry the number under which
// the service delivered it, handed to the delivery with the event so that it can be
// acknowledged. Owned by the client; any thread may queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "wa/events.h"

namespace wa::intern {

class Verteiler {
 public:
  // The event and its delivery number (0: the service wants no acknowledgement).
  using Zustellung = std::function<void(const Event&, std::uint64_t quittung)>;

  Verteiler(std::size_t faeden, Zustellung zustellen);
  Verteiler(const Verteiler&) = delete;
  Verteiler& operator=(const Verteiler&) = delete;
  // Drops what was not delivered, waits for running deliveries and joins the threads.
  ~Verteiler();

  void gib(Event ereignis, std::uint64_t quittung = 0);
  // Drops every event not yet handed to the application; the delivery numbers it dropped.
  std::vector<std::uint64_t> leere();

 private:
  struct Eintrag {
    Event ereignis;
    bool geordnet;
    std::uint64_t quittung;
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
