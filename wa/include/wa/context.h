// A deadline for one library call. Context::background() never expires; withTimeout makes one
// that expires after the given time. Values; any thread may copy and pass them.
#pragma once

#include <chrono>
#include <optional>

namespace wa {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  static Context background() { return Context{}; }
  static Context withTimeout(Clock::duration timeout) { return Context{Clock::now() + timeout}; }

  std::optional<Clock::time_point> deadline() const { return deadline_; }
  bool expired() const { return deadline_ && Clock::now() >= *deadline_; }

 private:
  Context() = default;
  explicit Context(Clock::time_point deadline) : deadline_(deadline) {}

  std::optional<Clock::time_point> deadline_;
};

}  // namespace wa
