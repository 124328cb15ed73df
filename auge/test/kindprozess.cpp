#include "auge/test/kindprozess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace auge::test {

namespace {

void rohrOderAbbruch(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

}  // namespace

Kindprozess::Kindprozess(const std::vector<std::string>& argumente,
                         const std::vector<std::string>& umgebung) {
  // A child that ended early must show up as a failed write, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int ein[2], aus[2], fehler[2];
  rohrOderAbbruch(ein);
  rohrOderAbbruch(aus);
  rohrOderAbbruch(fehler);
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
  posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
  posix_spawn_file_actions_adddup2(&aktionen, fehler[1], 2);

  std::vector<std::string> texte{AUGE_PFAD};
  texte.insert(texte.end(), argumente.begin(), argumente.end());
  std::vector<char*> argv;
  for (auto& t : texte) argv.push_back(t.data());
  argv.push_back(nullptr);

  // The extra variables replace those of the same name.
  const auto ersetzt = [&umgebung](const std::string& eintrag) {
    const std::string name = eintrag.substr(0, eintrag.find('=') + 1);
    return std::any_of(umgebung.begin(), umgebung.end(),
                       [&name](const std::string& neu) { return neu.starts_with(name); });
  };
  std::vector<std::string> env;
  if (!ersetzt("AUGE_PLATTFORM=")) env.push_back("AUGE_PLATTFORM=test");
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string eintrag(*e);
    if (eintrag.starts_with("AUGE_") || ersetzt(eintrag)) continue;
    env.push_back(eintrag);
  }
  env.insert(env.end(), umgebung.begin(), umgebung.end());
  std::vector<char*> envp;
  for (auto& t : env) envp.push_back(t.data());
  envp.push_back(nullptr);

  const int ergebnis =
      posix_spawn(&pid_, AUGE_PFAD, &aktionen, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&aktionen);
  ::close(ein[0]);
  ::close(aus[1]);
  ::close(fehler[1]);
  ein_ = ein[1];
  aus_ = aus[0];
  fehler_ = fehler[0];
  if (ergebnis != 0) throw std::runtime_error("posix_spawn");
}

Kindprozess::~Kindprozess() {
  if (!beendet_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {ein_, aus_, fehler_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Kindprozess::schreibe(const std::string& bytes) {
  std::size_t geschrieben = 0;
  while (geschrieben < bytes.size()) {
    const ssize_t n = ::write(ein_, bytes.data() + geschrieben, bytes.size() - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    geschrieben += static_cast<std::size_t>(n);
  }
  return true;
}

void Kindprozess::schliesseEingabe() {
  if (ein_ >= 0) ::close(ein_);
  ein_ = -1;
}

std::optional<std::string> Kindprozess::zeile(std::chrono::milliseconds frist) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  for (;;) {
    if (const auto pos = puffer_.find('\n'); pos != std::string::npos) {
      std::string z = puffer_.substr(0, pos);
      puffer_.erase(0, pos + 1);
      return z;
    }
    const auto rest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        ende - std::chrono::steady_clock::now());
    if (rest_ms.count() <= 0) return std::nullopt;
    pollfd p{aus_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(rest_ms.count())) <= 0) return std::nullopt;
    char block[65536];
    const ssize_t n = ::read(aus_, block, sizeof block);
    if (n <= 0) return std::nullopt;
    puffer_.append(block, static_cast<std::size_t>(n));
  }
}

void Kindprozess::sammleFehler() {
  char block[4096];
  for (;;) {
    pollfd p{fehler_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    const ssize_t n = ::read(fehler_, block, sizeof block);
    if (n <= 0) return;
    fehlerAusgabe.append(block, static_cast<std::size_t>(n));
  }
}

int Kindprozess::warte(std::chrono::milliseconds frist) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > ende) return -1;
    // Keep draining the output so that the child never blocks on a full pipe.
    pollfd p{aus_, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      char block[65536];
      const ssize_t n = ::read(aus_, block, sizeof block);
      if (n > 0) puffer_.append(block, static_cast<std::size_t>(n));
    }
  }
  beendet_ = true;
  char block[65536];
  for (ssize_t n; (n = ::read(aus_, block, sizeof block)) > 0;) {
    puffer_.append(block, static_cast<std::size_t>(n));
  }
  rest = puffer_;
  sammleFehler();
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace auge::test
