// Runs build/bin/wa-dienst as a child process for the integration tests: reads its ready line,
// sends control commands on its standard input and reads the replies. Test code only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "gemeinsam/json.h"

extern char** environ;

namespace wa::test {

class DienstProzess {
 public:
  explicit DienstProzess(const std::string& programm) {
    int ein[2], aus[2];
    if (::pipe2(ein, O_CLOEXEC) != 0 || ::pipe2(aus, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
    posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
    char* argv[] = {const_cast<char*>(programm.c_str()), nullptr};
    int rc = posix_spawn(&pid_, programm.c_str(), &aktionen, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&aktionen);
    ::close(ein[0]);
    ::close(aus[1]);
    schreib_ = ein[1];
    lies_ = aus[0];
    if (rc != 0) throw std::runtime_error("cannot start " + programm);
    auto bereit = gemeinsam::Json::parse(zeile());
    if (!bereit.value("bereit", false)) throw std::runtime_error("no ready line: " + bereit.dump());
    port_ = bereit.at("port").get<int>();
    medienPort_ = bereit.at("medienPort").get<int>();
  }

  DienstProzess(const DienstProzess&) = delete;
  DienstProzess& operator=(const DienstProzess&) = delete;

  // End of standard input ends the service; SIGKILL only if it does not end in time.
  ~DienstProzess() {
    ::close(schreib_);
    int status = 0;
    bool beendet = false;
    for (int i = 0; i < 500 && !beendet; ++i) {
      beendet = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!beendet) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!beendet) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    ::close(lies_);
  }

  std::string adresse() const { return "127.0.0.1:" + std::to_string(port_); }
  int medienPort() const { return medienPort_; }

  gemeinsam::Json befehl(gemeinsam::Json anfrage) {
    std::string text = anfrage.dump() + "\n";
    if (::write(schreib_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("cannot write to wa-dienst");
    return gemeinsam::Json::parse(zeile());
  }

  // A command that must succeed.
  gemeinsam::Json ok(gemeinsam::Json anfrage) {
    auto antwort = befehl(anfrage);
    if (!antwort.value("ok", false)) throw std::runtime_error(anfrage.dump() + " -> " + antwort.dump());
    return antwort;
  }

 private:
  std::string zeile() {
    for (;;) {
      if (auto nl = puffer_.find('\n'); nl != std::string::npos) {
        std::string z = puffer_.substr(0, nl);
        puffer_.erase(0, nl + 1);
        return z;
      }
      pollfd p{lies_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) throw std::runtime_error("wa-dienst does not answer");
      char block[4096];
      ssize_t n = ::read(lies_, block, sizeof block);
      if (n <= 0) throw std::runtime_error("wa-dienst ended");
      puffer_.append(block, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int schreib_ = -1;
  int lies_ = -1;
  int port_ = 0;
  int medienPort_ = 0;
  std::string puffer_;
};

}  // namespace wa::test
