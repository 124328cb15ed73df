// Test helper: the `auge` program run black-box for a desktop test, with pipes on its standard
// input and output and its standard error in an unnamed temporary file. Owned by one test;
// the test thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "gemeinsam/json.h"

namespace auge::test {

// The test process's environment as "NAME=wert" entries.
std::vector<std::string> umgebungJetzt();

class AugeProzess {
 public:
  // Starts the program at `pfad` with exactly the environment `umgebung` and the arguments
  // `argumente` (after its name).
  AugeProzess(const std::string& pfad, std::vector<std::string> umgebung,
              std::vector<std::string> argumente = {});
  // Closes its input and waits up to five seconds for it to end, then kills it.
  ~AugeProzess();
  AugeProzess(const AugeProzess&) = delete;
  AugeProzess& operator=(const AugeProzess&) = delete;

  // One request, one reply; null when no line comes within 15 seconds.
  gemeinsam::Json frage(const gemeinsam::Json& anfrage);
  // What the program has written to its standard error so far.
  std::string fehlerText() const;

 private:
  pid_t pid_ = -1;
  int ein_ = -1;
  int aus_ = -1;
  int fehler_ = -1;
  std::string puffer_;
};

}  // namespace auge::test
