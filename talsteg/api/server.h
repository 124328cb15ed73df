// The HTTP server of the bridge: a loopback listener, one thread per connection, a route table
// matched by exact path, a read-header timeout of 10 s and a graceful shutdown. Owned by the
// main flow; lausche, bediene and herunterfahren are called from one thread, handlers run on
// the connection threads.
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
  std::chrono::milliseconds kopfFrist{10000};  // the whole request head must arrive in this
  std::size_t kopfGrenze = 1 << 20;             // bytes of a request head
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

  // Starts accepting on a thread of its own. Call once.
  void bediene(Router router);

  // Stops accepting, closes idle connections and waits up to `frist` for the requests in
  // progress; connections end after their current reply. True when all had ended in time.
  bool herunterfahren(std::chrono::milliseconds frist);

  // Connection threads that have not been joined yet (tests check for leaks with it).
  std::size_t offeneVerbindungen();

  struct Innen;

 private:
  explicit Server(std::unique_ptr<Innen> innen);
  std::unique_ptr<Innen> innen_;
};

}  // namespace talsteg
