// Waiting in tests for a state another thread or process brings about. Any thread.
#pragma once

#include <chrono>
#include <functional>

namespace testhilfe {

// Checks the condition every few milliseconds until it holds (true) or the time is up
// (false, after one last check).
bool warteBis(const std::function<bool()>& bedingung,
              std::chrono::milliseconds frist = std::chrono::seconds(10));

}  // namespace testhilfe
