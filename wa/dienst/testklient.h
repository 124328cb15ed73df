// A tiny blocking frame client for the tests of wa-dienst: connects over loopback, writes
// ClientFrames or raw bytes, reads ServerFrames with a timeout. One test thread uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "wa/proto/transport.pb.h"

namespace wa::dienst {

class TestKlient {
 public:
  explicit TestKlient(std::uint16_t port);
  ~TestKlient();
  TestKlient(const TestKlient&) = delete;
  TestKlient& operator=(const TestKlient&) = delete;

  bool verbunden() const { return fd_ >= 0; }
  void sende(const proto::ClientFrame& rahmen);
  void sendeRoh(const std::string& bytes);
  // Sends a Hello; an empty jid means an unlinked device.
  void hello(const std::string& jid, const std::string& schluessel);
  std::uint64_t sendeNachricht(const std::string& an, const std::string& text);
  std::uint64_t fragGruppe(const std::string& jid);

  // The next frame; nullopt when the service closed the connection or nothing came in time
  // (geschlossen() tells which).
  std::optional<proto::ServerFrame> empfange(
      std::chrono::milliseconds warte = std::chrono::milliseconds(3000));
  bool geschlossen() const { return geschlossen_; }
  // True when the service closes the connection within the time (frames before it are read
  // and dropped).
  bool wirdGeschlossen(std::chrono::milliseconds warte = std::chrono::milliseconds(3000));
  void schliesse();

 private:
  bool lies(char* ziel, std::size_t anzahl, std::chrono::steady_clock::time_point bis);

  int fd_ = -1;
  bool geschlossen_ = false;
  std::uint64_t naechsteAnfrage_ = 1;
};

}  // namespace wa::dienst
