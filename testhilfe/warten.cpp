#include "testhilfe/warten.h"

#include <thread>

namespace testhilfe {

bool warteBis(const std::function<bool()>& bedingung, std::chrono::milliseconds frist) {
  const auto bis = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < bis) {
    if (bedingung()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return bedingung();
}

}  // namespace testhilfe
