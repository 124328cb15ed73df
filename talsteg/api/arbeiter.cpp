// The handler thread pool. A thread that ends moves its own std::thread from faeden_ to
// beendete_ under the lock; whoever takes the lock next joins it.
#include "talsteg/api/arbeiter.h"

#include <system_error>

namespace talsteg {

Arbeiter::Arbeiter(std::size_t hoechstens, std::chrono::milliseconds ruhe)
    : hoechstens_(hoechstens == 0 ? 1 : hoechstens), ruhe_(ruhe) {}

Arbeiter::~Arbeiter() {
  std::list<std::thread> alle;
  {
    std::lock_guard sperre(mu_);
    ende_ = true;
    aufgaben_.clear();
    alle.splice(alle.end(), faeden_);
    alle.splice(alle.end(), beendete_);
  }
  cv_.notify_all();
  for (auto& f : alle) f.join();
}

void Arbeiter::raeumeAuf() {
  for (auto& f : beendete_) {
    if (f.get_id() != std::this_thread::get_id()) f.join();
  }
  beendete_.remove_if([](const std::thread& f) { return !f.joinable(); });
}

bool Arbeiter::gib(std::function<void()> aufgabe) {
  std::unique_lock sperre(mu_);
  if (ende_) return false;
  raeumeAuf();
  aufgaben_.push_back(std::move(aufgabe));
  if (frei_ >= aufgaben_.size() || faeden_.size() >= hoechstens_) {
    sperre.unlock();
    cv_.notify_one();
    return true;
  }
  try {
    faeden_.emplace_back();
    const auto selbst = std::prev(faeden_.end());
    *selbst = std::thread([this, selbst] { arbeite(selbst); });
  } catch (const std::system_error&) {
    // No thread to be had: a running one takes the task later, or nobody will.
    faeden_.pop_back();
    if (faeden_.empty()) {
      aufgaben_.pop_back();
      return false;
    }
  }
  return true;
}

void Arbeiter::arbeite(std::list<std::thread>::iterator selbst) {
  std::unique_lock sperre(mu_);
  for (;;) {
    ++frei_;
    const bool da = cv_.wait_for(sperre, ruhe_, [this] { return ende_ || !aufgaben_.empty(); });
    --frei_;
    if (ende_) return;  // the destructor owns and joins this thread
    if (!da) break;
    auto aufgabe = std::move(aufgaben_.front());
    aufgaben_.pop_front();
    sperre.unlock();
    aufgabe();
    aufgabe = nullptr;  // whatever it holds is released outside the lock
    sperre.lock();
  }
  beendete_.splice(beendete_.end(), faeden_, selbst);
}

std::size_t Arbeiter::faeden() {
  std::lock_guard sperre(mu_);
  raeumeAuf();
  return faeden_.size();
}

}  // namespace talsteg
