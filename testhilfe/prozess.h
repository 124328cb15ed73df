// Kindprozess: a program run by a test as a child process, with its standard input, output
// and error on pipes. Killed (SIGKILL) and reaped when the object goes, unless it has ended.
// Owned by one test; used from one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testhilfe {

class Kindprozess {
 public:
  // Starts `programm` (a path) with the arguments. `umgebung` replaces the environment when
  // given (entries "NAME=value"). Throws std::runtime_error when the program cannot start.
  Kindprozess(const std::string& programm, const std::vector<std::string>& argumente,
              std::optional<std::vector<std::string>> umgebung = std::nullopt);
  ~Kindprozess();
  Kindprozess(const Kindprozess&) = delete;
  Kindprozess& operator=(const Kindprozess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes to standard input; false when the child no longer reads it.
  bool schreibe(const std::string& text);
  void schliesseEingabe();

  // One line of standard output (without the newline); none at end of output or time-out.
  std::optional<std::string> zeile(std::chrono::milliseconds frist = std::chrono::seconds(10));
  // Everything on standard error until the child closes it (call after it ended).
  std::string fehlerText(std::chrono::milliseconds frist = std::chrono::seconds(5));
  // Everything left on standard output.
  std::string restAusgabe(std::chrono::milliseconds frist = std::chrono::seconds(5));

  void signal(int nummer);
  // Whether the child has a handler installed for the signal (SigCgt in /proc).
  bool faengt(int nummer) const;
  // Whether the child ignores the signal (SigIgn in /proc).
  bool ignoriert(int nummer) const;

  // The exit code (128 + signal number for a signal); none when it has not ended in time.
  std::optional<int> warte(std::chrono::milliseconds frist = std::chrono::seconds(10));

 private:
  unsigned long long signalMaske(const char* feld) const;

  pid_t pid_ = -1;
  int ein_ = -1, aus_ = -1, err_ = -1;
  std::string ausPuffer_, errPuffer_;
  std::optional<int> code_;
};

}  // namespace testhilfe
