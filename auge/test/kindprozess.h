// Test helper: runs build/bin/auge as a child process with pipes on its standard input,
// output and error. Owned by one test; used from the test's thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace auge::test {

class Kindprozess {
 public:
  // Starts the program with the arguments and AUGE_PLATTFORM=test plus the extra variables
  // ("NAME=wert"), which replace variables of the same name.
  Kindprozess(const std::vector<std::string>& argumente,
              const std::vector<std::string>& umgebung = {});
  ~Kindprozess();
  Kindprozess(const Kindprozess&) = delete;
  Kindprozess& operator=(const Kindprozess&) = delete;

  // Writes bytes to the child's standard input (false when the pipe is closed).
  bool schreibe(const std::string& bytes);
  // Closes the child's standard input.
  void schliesseEingabe();
  // The next line of standard output without its line feed; none at end of output or timeout.
  std::optional<std::string> zeile(std::chrono::milliseconds frist = std::chrono::seconds(10));
  // Waits for the end and returns the exit status (-1 when killed by a signal or on timeout);
  // the remaining standard output goes to `rest`, standard error to `fehlerAusgabe`.
  int warte(std::chrono::milliseconds frist = std::chrono::seconds(10));

  std::string rest;
  std::string fehlerAusgabe;

 private:
  void sammleFehler();

  pid_t pid_ = -1;
  int ein_ = -1;
  int aus_ = -1;
  int fehler_ = -1;
  std::string puffer_;
  bool beendet_ = false;
};

}  // namespace auge::test
