// The media server of wa-dienst: an HTTP server on 127.0.0.1 that serves the stored
// encrypted files at /m/<id> and answers 404 to everything else. Runs on the service's
// network thread; every method is called there.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <utility>  // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

namespace wa::dienst {

namespace asio = boost::asio;

class MedienServer {
 public:
  // Binds 127.0.0.1:port (0: a free port) and accepts at once.
  static std::expected<std::unique_ptr<MedienServer>, std::string> starte(asio::io_context& io,
                                                                          std::uint16_t port);
  MedienServer(const MedienServer&) = delete;
  MedienServer& operator=(const MedienServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stores a file; returns its path "/m/<id>".
  std::string lege(std::string datei);
  // Stops accepting and closes every open connection.
  void beende();

  class Sitzung;

 private:
  explicit MedienServer(asio::ip::tcp::acceptor annehmer);
  void nimmAn();

  asio::ip::tcp::acceptor annehmer_;
  std::uint16_t port_;
  std::map<std::string, std::string, std::less<>> dateien_;
  std::set<std::shared_ptr<Sitzung>> sitzungen_;
  bool beendet_ = false;
};

}  // namespace wa::dienst
