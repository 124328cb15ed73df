// Test helper: a temporary folder and the processes a desktop test starts, all in one process
// group of their own, each with its output in a log file in the folder. Owned by one test
// desktop; the test thread only.
//
// The destructor ends the group (SIGTERM, then SIGKILL) and removes the folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace auge::test {

class Prozessgruppe {
 public:
  // Creates the folder from a mkdtemp template ("/tmp/name-XXXXXX"); `ordner()` stays empty
  // when that fails.
  explicit Prozessgruppe(std::string vorlage);
  ~Prozessgruppe();
  Prozessgruppe(const Prozessgruppe&) = delete;
  Prozessgruppe& operator=(const Prozessgruppe&) = delete;

  const std::string& ordner() const { return ordner_; }

  // Starts a program (searched on PATH) in the group with standard input from /dev/null and
  // standard output and error appended to `log` in the folder; `extraFd`, when not negative,
  // becomes the program's descriptor 3. None when it could not be started.
  std::optional<pid_t> spawne(const std::vector<std::string>& argumente, int extraFd,
                              const std::string& log);
  // Starts a program as `spawne` does, logging to a file named after it.
  std::optional<pid_t> starte(const std::vector<std::string>& argumente);
  // Ends one program started here and reaps it.
  void beende(pid_t pid);

 private:
  std::string ordner_;
  pid_t gruppe_ = 0;
  std::vector<pid_t> kinder_;
};

// Reads one line from a pipe, waiting at most `frist`.
std::optional<std::string> leseZeile(int fd, std::chrono::milliseconds frist);

}  // namespace auge::test
