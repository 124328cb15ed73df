// The wa-dienst program as a child process: ready line, control lines on standard input,
// and a clean end at end of input and on SIGTERM with clients still connected.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gemeinsam/json.h"
#include "wa/dienst/testklient.h"

extern char** environ;

namespace wa::dienst {
namespace {

using gemeinsam::Json;

class Prozess {
 public:
  explicit Prozess(std::vector<std::string> argumente) {
    int ein[2], aus[2];
    EXPECT_EQ(pipe2(ein, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(aus, O_CLOEXEC), 0);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
    posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
    argumente.insert(argumente.begin(), WA_DIENST_PROGRAMM);
    std::vector<char*> argv;
    for (auto& argument : argumente) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, WA_DIENST_PROGRAMM, &aktionen, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&aktionen);
    close(ein[0]);
    close(aus[1]);
    schreib_ = ein[1];
    lies_ = aus[0];
  }

  ~Prozess() {
    schliesseEingabe();
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(lies_);
  }

  void schreibe(const std::string& text) {
    ASSERT_EQ(write(schreib_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next output line; nullopt at end of output or after 5 s.
  std::optional<std::string> zeile() {
    auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      if (auto ende = puffer_.find('\n'); ende != std::string::npos) {
        auto ergebnis = puffer_.substr(0, ende);
        puffer_.erase(0, ende + 1);
        return ergebnis;
      }
      auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
          bis - std::chrono::steady_clock::now());
      pollfd ziel{lies_, POLLIN, 0};
      if (rest.count() <= 0 || poll(&ziel, 1, static_cast<int>(rest.count())) <= 0) {
        return std::nullopt;
      }
      char block[4096];
      auto n = read(lies_, block, sizeof block);
      if (n <= 0) return std::nullopt;
      puffer_.append(block, static_cast<std::size_t>(n));
    }
  }

  void schliesseEingabe() {
    if (schreib_ >= 0) close(schreib_);
    schreib_ = -1;
  }

  // The exit status once the process has ended within 5 s; nullopt otherwise.
  std::optional<int> ende() {
    for (int i = 0; i < 500 && !status_; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status_;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int schreib_ = -1;
  int lies_ = -1;
  std::string puffer_;
  std::optional<int> status_;
};

Json bereit(Prozess& prozess) {
  auto zeile = prozess.zeile();
  EXPECT_TRUE(zeile);
  auto json = Json::parse(zeile.value_or("{}"));
  EXPECT_EQ(json.value("bereit", false), true) << json.dump();
  return json;
}

bool sauberBeendet(std::optional<int> status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(Programm, AntwortetZeilenweiseUndEndetAmEndeDerEingabe) {
  Prozess prozess({});
  auto start = bereit(prozess);
  ASSERT_GT(start["port"].get<int>(), 0);
  ASSERT_GT(start["medienPort"].get<int>(), 0);
  TestKlient klient(start["port"].get<std::uint16_t>());
  klient.hello("", std::string(32, 'k'));
  ASSERT_TRUE(klient.empfange());  // PairingStarted

  prozess.schreibe("{\"id\":1,\"befehl\":\"konto\",\"nummer\":\"4915\"}\n\nkaputt\r\n");
  prozess.schreibe("{\"id\":2,\"befehl\":\"zustand\"}\n{\"id\":3,\"befehl\":\"qr\"}");
  EXPECT_EQ(prozess.zeile(), "{\"id\":1,\"ok\":true}");
  EXPECT_EQ(Json::parse(prozess.zeile().value_or("{}"))["fehler"], "eingabe");
  EXPECT_EQ(prozess.zeile(), "{\"id\":2,\"ok\":true,\"verbunden\":true,\"geraet\":\"\",\"angemeldet\":false}");
  // The last line needs no newline: end of input completes it.
  prozess.schliesseEingabe();
  auto letzte = Json::parse(prozess.zeile().value_or("{}"));
  EXPECT_EQ(letzte["id"], 3);
  EXPECT_EQ(letzte["ok"], true);
  EXPECT_TRUE(sauberBeendet(prozess.ende()));
  EXPECT_TRUE(klient.wirdGeschlossen());
}

TEST(Programm, EndetSauberAufSigterm) {
  Prozess prozess({});
  auto start = bereit(prozess);
  TestKlient klient(start["port"].get<std::uint16_t>());
  klient.hello("", std::string(32, 'k'));
  ASSERT_TRUE(klient.empfange());
  kill(prozess.pid(), SIGTERM);
  EXPECT_TRUE(sauberBeendet(prozess.ende()));
  EXPECT_TRUE(klient.wirdGeschlossen());
}

TEST(Programm, PortAusDemAufrufUndFalscheAufrufe) {
  // A port that was free a moment ago.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in ort{};
  ort.sin_family = AF_INET;
  ort.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof ort;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&ort), sizeof ort), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&ort), &laenge), 0);
  int port = ntohs(ort.sin_port);
  close(fd);
  {
    Prozess prozess({"--port", std::to_string(port)});
    EXPECT_EQ(bereit(prozess)["port"], port);
    prozess.schliesseEingabe();
    EXPECT_TRUE(sauberBeendet(prozess.ende()));
  }
  for (std::vector<std::string> falsch : {std::vector<std::string>{"--port", "70000"},
                                          std::vector<std::string>{"--port"},
                                          std::vector<std::string>{"--gibtsnicht"}}) {
    Prozess prozess(falsch);
    EXPECT_FALSE(prozess.zeile());
    auto status = prozess.ende();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  }
}

}  // namespace
}  // namespace wa::dienst
