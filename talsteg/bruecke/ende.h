// EndeKanal: the exit codes for the main flow, a queue with room for two. Owned by the bridge;
// any thread may send (never waiting), the main flow waits on `lesbar()` and takes with
// `nimm()`. Built on a pipe so the main flow can wait for it and for signals in one poll().
#pragma once

#include <atomic>

namespace talsteg {

class EndeKanal {
 public:
  EndeKanal() noexcept;
  ~EndeKanal();
  EndeKanal(const EndeKanal&) = delete;
  EndeKanal& operator=(const EndeKanal&) = delete;

  // Whether the pipe could be made; a channel that is not ready drops every code.
  bool bereit() const { return lesen_ >= 0; }

  // Puts a code in without waiting; false when both places are taken (the code is dropped).
  bool sende(int code);

  // The descriptor that becomes readable once a code waits (for poll).
  int lesbar() const { return lesen_; }

  // Takes the next code, waiting for one; -1 when the channel is not ready.
  int nimm();

 private:
  int lesen_ = -1;
  int schreiben_ = -1;
  std::atomic<int> belegt_{0};
};

}  // namespace talsteg
