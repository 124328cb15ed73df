// Test helpers for black-box tests of talsteg: a temporary folder, a child process with pipes
// (both from testhilfe/), wa-dienst with its control lines, talsteg with its ready line, and
// a small blocking HTTP client. Link the CMake target `talsteg_testhilfe` (it names build/bin).
// Each object belongs to one test thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gemeinsam/json.h"
#include "testhilfe/ordner.h"
#include "testhilfe/prozess.h"
#include "testhilfe/warten.h"

extern char** environ;

namespace talsteg::test {

using namespace std::chrono_literals;
using Json = gemeinsam::Json;

inline std::string binOrdner() { return ORVEL_BIN_ORDNER; }

// A fresh folder under /tmp, removed with everything in it at the end.
class TempOrdner {
 public:
  const std::string& pfad() const { return pfad_; }
  std::string operator/(std::string_view name) const { return pfad_ + "/" + std::string(name); }

 private:
  testhilfe::TempOrdner ordner_{"talsteg-test"};
  std::string pfad_ = ordner_.pfad().string();
};

using testhilfe::warteBis;

// A child process with its standard input, output and error on pipes.
using Prozess = testhilfe::Kindprozess;

// wa-dienst, started with a free port; ends with the object (end of its input).
class WaDienst {
 public:
  WaDienst() : prozess_(binOrdner() + "/wa-dienst", {}) {
    const auto z = prozess_.zeile(20s);
    if (!z) throw std::runtime_error("wa-dienst: keine Bereitschaftszeile");
    const auto j = Json::parse(*z);
    port_ = j.at("port").get<int>();
    medienPort_ = j.at("medienPort").get<int>();
  }
  ~WaDienst() {
    prozess_.schliesseEingabe();
    if (!prozess_.warte(5s)) prozess_.signal(SIGKILL);
  }

  int port() const { return port_; }
  int medienPort() const { return medienPort_; }
  // "WA_DIENST=127.0.0.1:P", for the environment of a client.
  std::string umgebung() const { return "WA_DIENST=127.0.0.1:" + std::to_string(port_); }

  // Sends one control request and returns its reply.
  Json befehl(const Json& anfrage) {
    prozess_.schreibe(gemeinsam::jsonText(anfrage) + "\n");
    const auto z = prozess_.zeile(20s);
    if (!z) throw std::runtime_error("wa-dienst: keine Antwort auf " + anfrage.dump());
    return Json::parse(*z);
  }

 private:
  Prozess prozess_;
  int port_ = 0;
  int medienPort_ = 0;
};

struct HttpAntwort {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> koepfe;
  std::string koerper;

  std::optional<std::string> kopf(std::string_view name) const {
    for (const auto& [n, w] : koepfe) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return w;
      }
    }
    return std::nullopt;
  }
  Json json() const { return Json::parse(koerper); }
};

// Connects to 127.0.0.1:port; -1 on failure.
inline int verbinde(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in ziel{};
  ziel.sin_family = AF_INET;
  ziel.sin_port = htons(static_cast<std::uint16_t>(port));
  ziel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes or the time is up.
inline std::string leseBisEnde(int fd, std::chrono::milliseconds frist = 10s) {
  std::string alles;
  const auto bis = std::chrono::steady_clock::now() + frist;
  for (;;) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        bis - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return alles;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
    char stueck[16384];
    const ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n <= 0) return alles;
    alles.append(stueck, static_cast<std::size_t>(n));
  }
}

// Splits one raw HTTP reply (status line, header fields, body by Content-Length or to the end).
inline std::optional<HttpAntwort> zerlegeAntwort(const std::string& roh, std::size_t* verbraucht = nullptr) {
  const auto kopfEnde = roh.find("\r\n\r\n");
  if (kopfEnde == std::string::npos || roh.size() < 12) return std::nullopt;
  HttpAntwort a;
  a.status = std::atoi(roh.substr(9, 3).c_str());
  std::size_t pos = roh.find("\r\n") + 2;
  while (pos < kopfEnde) {
    const auto ende = roh.find("\r\n", pos);
    const std::string zeile = roh.substr(pos, ende - pos);
    const auto doppel = zeile.find(':');
    std::string wert = zeile.substr(doppel + 1);
    while (!wert.empty() && wert[0] == ' ') wert.erase(0, 1);
    a.koepfe.emplace_back(zeile.substr(0, doppel), wert);
    pos = ende + 2;
  }
  std::size_t laenge = roh.size() - (kopfEnde + 4);
  if (auto l = a.kopf("Content-Length")) laenge = std::stoul(*l);
  if (roh.size() < kopfEnde + 4 + laenge) return std::nullopt;
  a.koerper = roh.substr(kopfEnde + 4, laenge);
  if (verbraucht != nullptr) *verbraucht = kopfEnde + 4 + laenge;
  return a;
}

// Sends raw bytes on a new connection and reads the reply to the end of the connection.
inline std::string sendeRoh(int port, const std::string& bytes, std::chrono::milliseconds frist = 10s) {
  const int fd = verbinde(port);
  if (fd < 0) return {};
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string antwort = leseBisEnde(fd, frist);
  ::close(fd);
  return antwort;
}

// One request on its own connection ("Connection: close"). `koepfe` are sent as given; Host
// is added only when `host` is not empty.
inline HttpAntwort anfrage(int port, const std::string& methode, const std::string& ziel,
                           const std::vector<std::pair<std::string, std::string>>& koepfe = {},
                           const std::string& koerper = "", const std::string& host = "") {
  std::string roh = methode + " " + ziel + " HTTP/1.1\r\n";
  if (!host.empty()) roh += "Host: " + host + "\r\n";
  for (const auto& [n, w] : koepfe) roh += n + ": " + w + "\r\n";
  if (!koerper.empty() || methode == "POST") roh += "Content-Length: " + std::to_string(koerper.size()) + "\r\n";
  roh += "Connection: close\r\n\r\n" + koerper;
  const auto a = zerlegeAntwort(sendeRoh(port, roh));
  if (!a) return HttpAntwort{};
  return *a;
}

// talsteg with a data folder and a token; reads the ready line.
class Talsteg {
 public:
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef-geheim";

  Talsteg(const std::string& daten, const std::vector<std::string>& umgebung = {},
          const std::string& token = kToken, std::vector<std::string> argumente = {})
      : token_(token),
        prozess_(binOrdner() + "/talsteg",
                 argumente.empty() ? std::vector<std::string>{"--daten", daten} : argumente,
                 mitToken(umgebung, token)) {}

  // Reads the ready line; false when none came.
  bool bereit(std::chrono::milliseconds frist = 20s) {
    const auto z = prozess_.zeile(frist);
    if (!z) return false;
    bereitZeile_ = *z;
    port_ = Json::parse(*z).at("port").get<int>();
    return true;
  }

  const std::string& bereitZeile() const { return bereitZeile_; }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  Prozess& prozess() { return prozess_; }

  // A request with the right host and token.
  HttpAntwort rufe(const std::string& methode, const std::string& ziel, const std::string& koerper = "",
                   std::vector<std::pair<std::string, std::string>> koepfe = {}) {
    koepfe.emplace_back("Authorization", "Bearer " + token_);
    return anfrage(port_, methode, ziel, koepfe, koerper, host());
  }

  Json status() { return rufe("GET", "/status").json(); }

  // Waits until GET /status shows this status word; the last status either way.
  Json warteAufStatus(const std::string& wort, std::chrono::milliseconds frist = 10s) {
    Json letzter;
    warteBis([&] {
      const auto a = rufe("GET", "/status");
      if (a.status != 200) return false;
      letzter = a.json();
      return letzter.value("status", "") == wort;
    }, frist);
    return letzter;
  }

 private:
  static std::vector<std::string> mitToken(std::vector<std::string> umgebung, const std::string& token) {
    umgebung.push_back("ORVEL_WA_TOKEN=" + token);
    return umgebung;
  }

  std::string token_;
  Prozess prozess_;
  std::string bereitZeile_;
  int port_ = 0;
};

}  // namespace talsteg::test
