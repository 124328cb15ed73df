#include "auge/test/warte.h"

#include <thread>

namespace auge::test {

bool warte(const std::function<bool()>& bedingung, std::chrono::milliseconds frist) {
  auto ende = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < ende) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return bedingung();
}

}  // namespace auge::test
