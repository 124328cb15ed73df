// Test helper: waits for a condition that a desktop program brings about on its own time
// (GTK acts on its own main loop, the compositor or window manager on theirs). Free function;
// any thread.
#pragma once

#include <chrono>
#include <functional>

namespace auge::test {

// Whether `bedingung` holds within `frist`, asked every 30 milliseconds and once more at the
// end.
bool warte(const std::function<bool()>& bedingung,
           std::chrono::milliseconds frist = std::chrono::seconds(3));

}  // namespace auge::test
