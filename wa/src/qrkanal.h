// The QR channel of one linking attempt: the client's reader thread feeds it, the
// application's thread takes items from it. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "wa/client.h"

namespace wa::intern {

class QrKanal final : public QrChannel {
 public:
  std::optional<QrItem> next() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !posten_.empty() || zu_; });
    if (posten_.empty()) return std::nullopt;
    QrItem p = std::move(posten_.front());
    posten_.pop_front();
    return p;
  }

  void gib(QrItem posten) {
    {
      std::lock_guard lock(mu_);
      if (zu_) return;
      posten_.push_back(std::move(posten));
    }
    cv_.notify_all();
  }

  // Closes after the items already given; later items are dropped.
  void schliesse() {
    {
      std::lock_guard lock(mu_);
      zu_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<QrItem> posten_;
  bool zu_ = false;
};

}  // namespace wa::intern
