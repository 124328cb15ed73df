// The HTTP server of the bridge: a loopback listener, a route table matched by exact path, a
// deadline of 10 s for a request head and one for its body, an idle timeout for keep-alive
// connections, a cap on open connections and a graceful shutdown. Waiting connections hold no thread; each request runs
// its handler on a thread of a pool that grows with the requests in progress. Owned by the
// main flow; lausche, bediene and herunterfahren are called from one thread, handlers run on
// the pool's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "talsteg/api/anfrage.h"

namespace talsteg {

using Handler = std::function<Antwort(Anfrage&)>;

struct Route {
  std::string pfad;
  Handler handler;
};

using Router = std::vector<Route>;

struct ServerEinstellungen {
  // The whole request head must arrive in this, and so must the whole body, counted from the
  // first read of it.
  std::chrono::milliseconds kopfFrist{10000};
  std::size_t kopfGrenze = 1 << 20;             // bytes of a request head
  std::chrono::milliseconds ruheFrist{60000};   // an idle keep-alive connection closes after this
  // Open connections at most. At the cap a new connection displaces the one that has waited
  // longest for a request head or body (or for the peer's close after a last reply); when all
  // are busy with a request it is closed at once.
  std::size_t hoechstVerbindungen = 256;
};

class Server {
 public:
  // Binds 127.0.0.1:port (0 = a free port). The error is the system's text.
  static std::expected<std::unique_ptr<Server>, std::string> lausche(
      std::int64_t port, ServerEinstellungen einstellungen = {});

  // Stops like herunterfahren, then closes every connection still open and joins every thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;

  // Starts accepting and serving on two IO threads of its own. Call once.
  void bediene(Router router);

  // Stops accepting, closes idle connections and waits up to `frist` for the requests in
  // progress; connections end after their current reply. True when all had ended in time.
  bool herunterfahren(std::chrono::milliseconds frist);

  // Connections still open (tests check for leaks with it).
  std::size_t offeneVerbindungen();

  struct Innen;

 private:
  explicit Server(std::unique_ptr<Innen> innen);
  std::unique_ptr<Innen> innen_;
};

}  // namespace talsteg
