#include "testhilfe/prozess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace testhilfe {
namespace {

std::chrono::milliseconds bleibt(std::chrono::steady_clock::time_point bis) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(bis -
                                                               std::chrono::steady_clock::now());
}

std::optional<std::string> leseZeile(int fd, std::string& puffer, std::chrono::milliseconds frist) {
  const auto bis = std::chrono::steady_clock::now() + frist;
  for (;;) {
    if (const auto nl = puffer.find('\n'); nl != std::string::npos) {
      std::string z = puffer.substr(0, nl);
      puffer.erase(0, nl + 1);
      return z;
    }
    const auto rest = bleibt(bis);
    if (rest.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
    char stueck[4096];
    const ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n <= 0) return std::nullopt;
    puffer.append(stueck, static_cast<std::size_t>(n));
  }
}

void leseAlles(int fd, std::string& ziel, std::chrono::milliseconds frist) {
  const auto bis = std::chrono::steady_clock::now() + frist;
  for (;;) {
    const auto rest = bleibt(bis);
    if (rest.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
    char stueck[4096];
    const ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n <= 0) return;
    ziel.append(stueck, static_cast<std::size_t>(n));
  }
}

}  // namespace

Kindprozess::Kindprozess(const std::string& programm, const std::vector<std::string>& argumente,
                         std::optional<std::vector<std::string>> umgebung) {
  int ein[2], aus[2], err[2];
  if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
  posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
  posix_spawn_file_actions_adddup2(&aktionen, err[1], 2);
  std::vector<std::string> argv = {programm};
  argv.insert(argv.end(), argumente.begin(), argumente.end());
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  std::vector<char*> ev;
  if (umgebung) {
    for (auto& e : *umgebung) ev.push_back(e.data());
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
    for (int fd : {ein_, aus_, err_}) ::close(fd);
    throw std::runtime_error("posix_spawn " + programm);
  }
}

Kindprozess::~Kindprozess() {
  if (pid_ > 0 && !code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {ein_, aus_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Kindprozess::schreibe(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(ein_, rest.data(), rest.size());
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Kindprozess::schliesseEingabe() {
  if (ein_ >= 0) ::close(ein_);
  ein_ = -1;
}

std::optional<std::string> Kindprozess::zeile(std::chrono::milliseconds frist) {
  return leseZeile(aus_, ausPuffer_, frist);
}

std::string Kindprozess::fehlerText(std::chrono::milliseconds frist) {
  std::string alles = std::move(errPuffer_);
  errPuffer_.clear();
  leseAlles(err_, alles, frist);
  return alles;
}

std::string Kindprozess::restAusgabe(std::chrono::milliseconds frist) {
  std::string alles = std::move(ausPuffer_);
  ausPuffer_.clear();
  leseAlles(aus_, alles, frist);
  return alles;
}

void Kindprozess::signal(int nummer) { ::kill(pid_, nummer); }

bool Kindprozess::faengt(int nummer) const { return (signalMaske("SigCgt:") >> (nummer - 1)) & 1; }

bool Kindprozess::ignoriert(int nummer) const {
  return (signalMaske("SigIgn:") >> (nummer - 1)) & 1;
}

std::optional<int> Kindprozess::warte(std::chrono::milliseconds frist) {
  if (code_) return code_;
  const auto bis = std::chrono::steady_clock::now() + frist;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return code_;
    }
    if (std::chrono::steady_clock::now() >= bis) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One signal mask of /proc/<pid>/status ("SigCgt:", "SigIgn:"); 0 when unreadable.
unsigned long long Kindprozess::signalMaske(const char* feld) const {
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

}  // namespace testhilfe
