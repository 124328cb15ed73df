#include "auge/test/prozessgruppe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace auge::test {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

Prozessgruppe::Prozessgruppe(std::string vorlage) {
  if (mkdtemp(vorlage.data()) != nullptr) ordner_ = std::move(vorlage);
}

Prozessgruppe::~Prozessgruppe() {
  if (gruppe_ > 0) {
    kill(-gruppe_, SIGTERM);
    auto ende = Uhr::now() + 3s;
    for (pid_t k : kinder_) {
      while (Uhr::now() < ende) {
        pid_t r = waitpid(k, nullptr, WNOHANG);
        if (r == k || r < 0) break;
        std::this_thread::sleep_for(10ms);
      }
    }
    kill(-gruppe_, SIGKILL);
    for (pid_t k : kinder_) waitpid(k, nullptr, WNOHANG);
  }
  if (!ordner_.empty()) {
    std::error_code fehler;
    std::filesystem::remove_all(ordner_, fehler);
  }
}

std::optional<pid_t> Prozessgruppe::spawne(const std::vector<std::string>& argumente,
                                           int extraFd, const std::string& log) {
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  std::string logPfad = ordner_ + "/" + log;
  posix_spawn_file_actions_addopen(&aktionen, 1, logPfad.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&aktionen, 1, 2);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&aktionen, extraFd, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, gruppe_);  // 0: the first process leads a new group
  sigset_t leer;
  sigemptyset(&leer);
  posix_spawnattr_setsigmask(&attr, &leer);
  std::vector<char*> argv;
  for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, argv[0], &aktionen, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attr);
  if (r != 0) return std::nullopt;
  if (gruppe_ == 0) gruppe_ = pid;
  kinder_.push_back(pid);
  return pid;
}

std::optional<pid_t> Prozessgruppe::starte(const std::vector<std::string>& argumente) {
  std::string log = std::filesystem::path(argumente.front()).filename().string() + ".log";
  return spawne(argumente, -1, log);
}

void Prozessgruppe::beende(pid_t pid) {
  if (std::find(kinder_.begin(), kinder_.end(), pid) == kinder_.end()) return;
  kill(pid, SIGTERM);
  auto ende = Uhr::now() + 3s;
  while (Uhr::now() < ende && waitpid(pid, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(10ms);
  }
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  kinder_.erase(std::remove(kinder_.begin(), kinder_.end(), pid), kinder_.end());
}

std::optional<std::string> leseZeile(int fd, std::chrono::milliseconds frist) {
  std::string zeile;
  auto ende = Uhr::now() + frist;
  while (Uhr::now() < ende) {
    pollfd p{fd, POLLIN, 0};
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(rest.count(), 1))) <= 0) continue;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return zeile;
    zeile += c;
  }
  return std::nullopt;
}

}  // namespace auge::test
