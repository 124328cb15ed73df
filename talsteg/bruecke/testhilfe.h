// Test helpers for black-box tests of talsteg: a temporary folder, a child process with pipes,
// wa-dienst with its control lines, talsteg with its ready line, and a small blocking HTTP
// client. Header-only; link the CMake target `talsteg_testhilfe` (it names build/bin).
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

extern char** environ;

namespace talsteg::test {

using namespace std::chrono_literals;
using Json = gemeinsam::Json;

inline std::string binOrdner() { return ORVEL_BIN_ORDNER; }

// A fresh folder under /tmp, removed with everything in it at the end.
class TempOrdner {
 public:
  TempOrdner() {
    std::string muster = (std::filesystem::temp_directory_path() / "talsteg-test-XXXXXX").string();
    if (::mkdtemp(muster.data()) == nullptr) throw std::runtime_error("mkdtemp");
    pfad_ = muster;
  }
  ~TempOrdner() {
    std::error_code ec;
    std::filesystem::remove_all(pfad_, ec);
  }
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const std::string& pfad() const { return pfad_; }
  std::string operator/(std::string_view name) const { return pfad_ + "/" + std::string(name); }

 private:
  std::string pfad_;
};

// Polls the condition until it holds or the time is up.
inline bool warteBis(const std::function<bool()>& bedingung,
                     std::chrono::milliseconds frist = 10s) {
  const auto bis = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < bis) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return bedingung();
}

// A child process with its standard input, output and error on pipes.
class Prozess {
 public:
  // `umgebung` replaces the environment when given (entries "NAME=value").
  Prozess(const std::string& programm, const std::vector<std::string>& argumente,
          std::optional<std::vector<std::string>> umgebung = std::nullopt) {
    int ein[2], aus[2], err[2];
    if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
    posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
    posix_spawn_file_actions_adddup2(&aktionen, err[1], 2);
    std::vector<std::string> argv_ = {programm};
    argv_.insert(argv_.end(), argumente.begin(), argumente.end());
    std::vector<char*> av;
    for (auto& a : argv_) av.push_back(a.data());
    av.push_back(nullptr);
    std::vector<std::string> env_;
    std::vector<char*> ev;
    if (umgebung) {
      env_ = *umgebung;
      for (auto& e : env_) ev.push_back(e.data());
      ev.push_back(nullptr);
    }
    const int r = ::posix_spawn(&pid_, programm.c_str(), &aktionen, nullptr, av.data(),
                                umgebung ? ev.data() : environ);
    posix_spawn_file_actions_destroy(&aktionen);
    ::close(ein[0]);
    ::close(aus[1]);
    ::close(err[1]);
    ein_ = ein[1];
    aus_ = aus[0];
    err_ = err[0];
    if (r != 0) {
      pid_ = -1;
      throw std::runtime_error("posix_spawn " + programm);
    }
  }

  ~Prozess() {
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    for (int fd : {ein_, aus_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Prozess(const Prozess&) = delete;
  Prozess& operator=(const Prozess&) = delete;

  pid_t pid() const { return pid_; }

  void schreibe(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t n = ::write(ein_, rest.data(), rest.size());
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void schliesseEingabe() {
    if (ein_ >= 0) ::close(ein_);
    ein_ = -1;
  }

  // One line of standard output (without the newline); none at end of output or time-out.
  std::optional<std::string> zeile(std::chrono::milliseconds frist = 10s) {
    return leseZeile(aus_, ausPuffer_, frist);
  }

  // Everything on standard error until the process closes it (call after it ended).
  std::string fehlerText(std::chrono::milliseconds frist = 5s) {
    std::string alles = errPuffer_;
    errPuffer_.clear();
    leseAlles(err_, alles, frist);
    return alles;
  }

  // Everything left on standard output.
  std::string restAusgabe(std::chrono::milliseconds frist = 5s) {
    std::string alles = ausPuffer_;
    ausPuffer_.clear();
    leseAlles(aus_, alles, frist);
    return alles;
  }

  void signal(int nummer) { ::kill(pid_, nummer); }

  // Whether the process has a handler installed for the signal (SigCgt in /proc).
  bool faengt(int nummer) const { return (signalMaske("SigCgt:") >> (nummer - 1)) & 1; }

  // Whether the process ignores the signal (SigIgn in /proc).
  bool ignoriert(int nummer) const { return (signalMaske("SigIgn:") >> (nummer - 1)) & 1; }

  // The exit code (128 + signal number for a signal); none when it has not ended in time.
  std::optional<int> warte(std::chrono::milliseconds frist = 10s) {
    if (code_) return code_;
    const auto bis = std::chrono::steady_clock::now() + frist;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() >= bis) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  // One signal mask of /proc/<pid>/status ("SigCgt:", "SigIgn:"); 0 when unreadable.
  unsigned long long signalMaske(const char* feld) const {
    std::FILE* datei = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
    if (datei == nullptr) return 0;
    char zeile[256];
    unsigned long long maske = 0;
    const std::size_t laenge = std::strlen(feld);
    while (std::fgets(zeile, sizeof zeile, datei) != nullptr) {
      if (std::strncmp(zeile, feld, laenge) == 0) maske = std::strtoull(zeile + laenge, nullptr, 16);
    }
    std::fclose(datei);
    return maske;
  }

  static std::optional<std::string> leseZeile(int fd, std::string& puffer,
                                              std::chrono::milliseconds frist) {
    const auto bis = std::chrono::steady_clock::now() + frist;
    for (;;) {
      if (const auto nl = puffer.find('\n'); nl != std::string::npos) {
        std::string z = puffer.substr(0, nl);
        puffer.erase(0, nl + 1);
        return z;
      }
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
          bis - std::chrono::steady_clock::now());
      if (rest.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
      char stueck[4096];
      const ssize_t n = ::read(fd, stueck, sizeof stueck);
      if (n <= 0) return std::nullopt;
      puffer.append(stueck, static_cast<std::size_t>(n));
    }
  }

  static void leseAlles(int fd, std::string& ziel, std::chrono::milliseconds frist) {
    const auto bis = std::chrono::steady_clock::now() + frist;
    for (;;) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
          bis - std::chrono::steady_clock::now());
      if (rest.count() <= 0) return;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
      char stueck[4096];
      const ssize_t n = ::read(fd, stueck, sizeof stueck);
      if (n <= 0) return;
      ziel.append(stueck, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int ein_ = -1, aus_ = -1, err_ = -1;
  std::string ausPuffer_, errPuffer_;
  std::optional<int> code_;
};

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
