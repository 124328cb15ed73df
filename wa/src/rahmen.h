// The transport to the service: a TCP connection on which every frame is a 4-byte big-endian
// length and that many protobuf bytes. Internal. One reader and one writer at a time per
// socket (the client serialises writes with its own mutex).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "wa/error.h"
#include "wa/proto/transport.pb.h"

namespace wa::intern {

inline constexpr std::size_t maxRahmen = 16u << 20;

using Frist = std::optional<std::chrono::steady_clock::time_point>;
// Asked while waiting; false stops the wait (the attempt was abandoned).
using Weiter = std::function<bool()>;

// A socket descriptor, closed when the owner goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      schliesse();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { schliesse(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Wakes every thread blocked on the socket; the descriptor stays open until destruction.
  void beende() const;

 private:
  void schliesse();
  int fd_ = -1;
};

// "host:port" of the environment variable WA_DIENST.
Result<std::pair<std::string, std::string>> dienstAdresse();

// Connects to host:port before the deadline.
Result<Fd> verbindeTcp(const std::string& host, const std::string& port, Frist frist, const Weiter& weiter);

Result<void> schreibeRahmen(int fd, const proto::ClientFrame& rahmen);

struct Lesefehler {
  enum class Art {
    Ende,     // the peer closed the connection between frames
    Kaputt,   // a bad frame, or the peer vanished mid-frame
    Zeit,     // the deadline passed
    Abbruch,  // the attempt was abandoned
    System,   // an error of the socket
  };
  Art art;
  std::string text;
};

// Reads one whole frame; blocks until it is there, the deadline passes or `weiter` says stop.
std::expected<proto::ServerFrame, Lesefehler> leseRahmen(int fd, Frist frist = std::nullopt,
                                                         const Weiter& weiter = nullptr);

}  // namespace wa::intern
