#include "wa/dienst/testklient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wa/dienst/rahmen.h"

namespace wa::dienst {

TestKlient::TestKlient(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in ort{};
  ort.sin_family = AF_INET;
  ort.sin_port = htons(port);
  ort.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&ort), sizeof ort) != 0) schliesse();
}

TestKlient::~TestKlient() { schliesse(); }

void TestKlient::schliesse() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TestKlient::sendeRoh(const std::string& bytes) {
  std::size_t gesendet = 0;
  while (fd_ >= 0 && gesendet < bytes.size()) {
    auto n = ::send(fd_, bytes.data() + gesendet, bytes.size() - gesendet, MSG_NOSIGNAL);
    if (n <= 0) return;
    gesendet += static_cast<std::size_t>(n);
  }
}

void TestKlient::sende(const proto::ClientFrame& rahmen) { sendeRoh(verpacke(rahmen)); }

void TestKlient::hello(const std::string& jid, const std::string& schluessel) {
  proto::ClientFrame rahmen;
  if (!jid.empty()) rahmen.mutable_hello()->set_jid(jid);
  rahmen.mutable_hello()->set_identitykey(schluessel);
  rahmen.mutable_hello()->set_os("Linux");
  sende(rahmen);
}

std::uint64_t TestKlient::sendeNachricht(const std::string& an, const std::string& text) {
  proto::ClientFrame rahmen;
  rahmen.set_requestid(naechsteAnfrage_++);
  rahmen.mutable_send()->set_to(an);
  rahmen.mutable_send()->mutable_message()->set_conversation(text);
  sende(rahmen);
  return rahmen.requestid();
}

std::uint64_t TestKlient::fragGruppe(const std::string& jid) {
  proto::ClientFrame rahmen;
  rahmen.set_requestid(naechsteAnfrage_++);
  rahmen.mutable_groupinfo()->set_jid(jid);
  sende(rahmen);
  return rahmen.requestid();
}

bool TestKlient::lies(char* ziel, std::size_t anzahl, std::chrono::steady_clock::time_point bis) {
  std::size_t gelesen = 0;
  while (gelesen < anzahl) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        bis - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return false;
    pollfd ziel_fd{fd_, POLLIN, 0};
    if (poll(&ziel_fd, 1, static_cast<int>(rest.count())) <= 0) continue;
    auto n = ::recv(fd_, ziel + gelesen, anzahl - gelesen, 0);
    if (n <= 0) {
      geschlossen_ = true;
      return false;
    }
    gelesen += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<proto::ServerFrame> TestKlient::empfange(std::chrono::milliseconds warte) {
  if (fd_ < 0 || geschlossen_) return std::nullopt;
  auto bis = std::chrono::steady_clock::now() + warte;
  std::array<unsigned char, 4> kopf{};
  if (!lies(reinterpret_cast<char*>(kopf.data()), 4, bis)) return std::nullopt;
  std::string inhalt(rahmenLaenge(kopf), '\0');
  if (!lies(inhalt.data(), inhalt.size(), bis)) return std::nullopt;
  proto::ServerFrame rahmen;
  if (!rahmen.ParseFromString(inhalt)) return std::nullopt;
  return rahmen;
}

bool TestKlient::wirdGeschlossen(std::chrono::milliseconds warte) {
  auto bis = std::chrono::steady_clock::now() + warte;
  while (!geschlossen_ && std::chrono::steady_clock::now() < bis) {
    empfange(std::chrono::duration_cast<std::chrono::milliseconds>(
        bis - std::chrono::steady_clock::now()));
  }
  return geschlossen_;
}

}  // namespace wa::dienst
