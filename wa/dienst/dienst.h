// wa-dienst as an object: the network thread with the client port and the media server,
// and the entry for control commands. Created, driven and ended by one control thread
// (fuehreAus and beende from that thread only); the network thread is its own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <utility>  // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

#include "wa/dienst/befehle.h"
#include "wa/dienst/medien.h"
#include "wa/dienst/zentrale.h"

namespace wa::dienst {

class Dienst {
 public:
  // Binds the client port (0: a free one) and a free media port on 127.0.0.1 and starts the
  // network thread.
  static std::expected<std::unique_ptr<Dienst>, std::string> starte(std::uint16_t port);
  ~Dienst();
  Dienst(const Dienst&) = delete;
  Dienst& operator=(const Dienst&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint16_t medienPort() const { return medienPort_; }

  // Runs one command on the network thread and returns its result.
  std::expected<Json, Fehler> fuehreAus(const Befehl& befehl);
  // Closes every connection and joins the network thread. Idempotent.
  void beende();

 private:
  Dienst() = default;

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> arbeit_;
  std::unique_ptr<MedienServer> medien_;
  std::unique_ptr<Zentrale> zentrale_;
  std::uint16_t port_ = 0;
  std::uint16_t medienPort_ = 0;
  std::thread netz_;
  bool beendet_ = false;
};

}  // namespace wa::dienst
