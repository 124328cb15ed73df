// One client connection of wa-dienst: reads ClientFrames, writes ServerFrames in order,
// owns the timers of its delayed answers and its QR codes, and ends on a bad frame.
// Owned by shared_ptr (pending operations keep it alive); only the network thread calls it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <utility>  // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

#include "wa/proto/transport.pb.h"

namespace wa::dienst {

namespace asio = boost::asio;

class Verbindung : public std::enable_shared_from_this<Verbindung> {
 public:
  // Where frames and the end of a connection are reported (on the network thread).
  class Empfaenger {
   public:
    virtual void empfange(Verbindung& verbindung, const proto::ClientFrame& rahmen) = 0;
    virtual void geschlossen(Verbindung& verbindung) = 0;

   protected:
    ~Empfaenger() = default;
  };

  // What the service knows of the connection so far.
  enum class Phase { wartetAufHello, kopplung, angemeldet };

  Verbindung(asio::ip::tcp::socket socket, Empfaenger& empfaenger, std::uint64_t nummer);
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;

  void starte();
  void sende(const proto::ServerFrame& rahmen);
  // Sends what is queued, then closes; frames arriving meanwhile are ignored.
  void schliesseNachSenden();
  // Closes at once; the receiver hears of it once, later on the network thread.
  void schliesse();
  bool offen() const { return !geschlossen_ && !schliesst_; }
  // Like offen(), but first looks whether the peer has hung up without its end having been
  // read yet, and closes the connection then. Chooses where events go: a device that just
  // left gets its events queued, not written into a dead socket.
  bool lebt();
  std::uint64_t nummer() const { return nummer_; }

  // Runs `aufgabe` after `dauer` unless the connection has been closed by then.
  void spaeter(std::chrono::milliseconds dauer, std::function<void()> aufgabe);
  // The timer of the QR flow; cancelled when the connection closes.
  asio::steady_timer& qrUhr() { return qrUhr_; }

  // Kept by the service while it handles the connection.
  Phase phase = Phase::wartetAufHello;
  std::string geraet;       // the device JID once logged in
  std::string identitaet;   // identity key from the Hello
  std::int64_t qrAusgegeben = 0;
  std::string qrCode;       // the code currently shown; empty when none
  bool wiederholungGeplant = false;  // the retry timer of unacknowledged items is armed

 private:
  void leseKopf();
  void leseInhalt(std::uint32_t laenge);
  void schreibeNaechsten();
  void warne(const std::string& text) const;

  asio::ip::tcp::socket socket_;
  Empfaenger& empfaenger_;
  std::uint64_t nummer_;
  std::array<unsigned char, 4> kopf_{};
  std::string inhalt_;
  std::deque<std::string> ausgang_;
  bool schreibt_ = false;
  bool schliesst_ = false;
  bool geschlossen_ = false;
  asio::steady_timer qrUhr_;
  std::list<asio::steady_timer> uhren_;
};

}  // namespace wa::dienst
