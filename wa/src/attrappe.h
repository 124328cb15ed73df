// A scripted stand-in for the service in unit tests: listens on 127.0.0.1, runs the given
// script on each accepted connection in a thread of its own. Test code only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wa/proto/transport.pb.h"

namespace wa::test {

class Attrappe {
 public:
  // The script gets the connection's socket and its number (0 for the first).
  using Ablauf = std::function<void(int fd, int nr)>;

  explicit Attrappe(Ablauf ablauf) : ablauf_(std::move(ablauf)) {
    lausch_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lausch_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lausch_, 16);
    socklen_t l = sizeof a;
    ::getsockname(lausch_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    annehmer_ = std::thread([this] { nimmAn(); });
  }

  ~Attrappe() {
    ende_ = true;
    annehmer_.join();
    std::lock_guard lock(mu_);
    for (int fd : offen_) ::shutdown(fd, SHUT_RDWR);
    for (auto& f : faeden_) f.join();
    for (int fd : offen_) ::close(fd);
    ::close(lausch_);
  }

  std::string adresse() const { return "127.0.0.1:" + std::to_string(port_); }
  int verbindungen() const { return zahl_; }

  // Reads one client frame; none at end of stream, after an error or after 10 s.
  static std::optional<proto::ClientFrame> lies(int fd) {
    std::uint32_t laenge = 0;
    if (!genau(fd, reinterpret_cast<char*>(&laenge), 4)) return std::nullopt;
    std::string daten(ntohl(laenge), '\0');
    if (!genau(fd, daten.data(), daten.size())) return std::nullopt;
    proto::ClientFrame f;
    if (!f.ParseFromString(daten)) return std::nullopt;
    return f;
  }

  static void schreib(int fd, const proto::ServerFrame& f) {
    std::string daten = f.SerializeAsString();
    std::uint32_t laenge = htonl(static_cast<std::uint32_t>(daten.size()));
    roh(fd, std::string(reinterpret_cast<const char*>(&laenge), 4) + daten);
  }

  static void roh(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Waits until the client closes the connection.
  static void bisZu(int fd) {
    while (lies(fd)) {
    }
  }

 private:
  static bool genau(int fd, char* ziel, std::size_t n) {
    std::size_t da = 0;
    while (da < n) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      ssize_t k = ::recv(fd, ziel + da, n - da, 0);
      if (k <= 0) return false;
      da += static_cast<std::size_t>(k);
    }
    return true;
  }

  void nimmAn() {
    while (!ende_) {
      pollfd p{lausch_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(lausch_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int nr = zahl_++;
      std::lock_guard lock(mu_);
      offen_.push_back(fd);
      faeden_.emplace_back([this, fd, nr] {
        ablauf_(fd, nr);
        ::shutdown(fd, SHUT_RDWR);
      });
    }
  }

  Ablauf ablauf_;
  int lausch_ = -1;
  int port_ = 0;
  std::atomic<bool> ende_{false};
  std::atomic<int> zahl_{0};
  std::thread annehmer_;
  std::mutex mu_;
  std::vector<int> offen_;
  std::vector<std::thread> faeden_;
};

}  // namespace wa::test
