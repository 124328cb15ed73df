#include "auge/test/augeprozess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace auge::test {

using namespace std::chrono_literals;
using gemeinsam::Json;

std::vector<std::string> umgebungJetzt() {
  std::vector<std::string> u;
  for (char** e = environ; *e != nullptr; ++e) u.emplace_back(*e);
  return u;
}

AugeProzess::AugeProzess(const std::string& pfad, std::vector<std::string> umgebung,
                         std::vector<std::string> argumente) {
  int ein[2], aus[2];
  if (pipe2(ein, O_CLOEXEC) != 0 || pipe2(aus, O_CLOEXEC) != 0) return;
  char vorlage[] = "/tmp/auge-fehler-XXXXXX";
  fehler_ = mkostemp(vorlage, O_CLOEXEC);
  if (fehler_ >= 0) unlink(vorlage);
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
  posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
  if (fehler_ >= 0) posix_spawn_file_actions_adddup2(&aktionen, fehler_, 2);
  std::string programm = pfad;
  std::vector<char*> argv{programm.data()};
  for (auto& a : argumente) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : umgebung) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&pid_, programm.c_str(), &aktionen, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&aktionen);
  close(ein[0]);
  close(aus[1]);
  ein_ = ein[1];
  aus_ = aus[0];
}

AugeProzess::~AugeProzess() {
  if (ein_ >= 0) close(ein_);
  if (pid_ > 0) {
    auto ende = std::chrono::steady_clock::now() + 5s;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > ende) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  if (aus_ >= 0) close(aus_);
  if (fehler_ >= 0) close(fehler_);
}

Json AugeProzess::frage(const Json& anfrage) {
  std::string zeile = gemeinsam::jsonText(anfrage) + "\n";
  if (write(ein_, zeile.data(), zeile.size()) != static_cast<ssize_t>(zeile.size())) return {};
  auto ende = std::chrono::steady_clock::now() + 15s;
  while (puffer_.find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > ende) return {};
    pollfd p{aus_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char block[65536];
    ssize_t n = read(aus_, block, sizeof block);
    if (n <= 0) return {};
    puffer_.append(block, static_cast<std::size_t>(n));
  }
  auto pos = puffer_.find('\n');
  std::string antwort = puffer_.substr(0, pos);
  puffer_.erase(0, pos + 1);
  return Json::parse(antwort, nullptr, false);
}

std::string AugeProzess::fehlerText() const {
  std::string text;
  char block[4096];
  for (off_t stelle = 0;;) {
    const ssize_t n = pread(fehler_, block, sizeof block, stelle);
    if (n <= 0) return text;
    text.append(block, static_cast<std::size_t>(n));
    stelle += n;
  }
}

}  // namespace auge::test
