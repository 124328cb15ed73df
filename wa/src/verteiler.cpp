// Event delivery on a small pool of threads.
#include "verteiler.h"

namespace wa::intern {

Verteiler::Verteiler(std::size_t faeden, Zustellung zustellen) : zustellen_(std::move(zustellen)) {
  for (std::size_t i = 0; i < faeden; ++i) faeden_.emplace_back([this] { arbeite(); });
}

Verteiler::~Verteiler() {
  {
    std::lock_guard lock(mu_);
    ende_ = true;
    schlange_.clear();
  }
  cv_.notify_all();
  for (auto& f : faeden_) f.join();
}

void Verteiler::gib(Event ereignis, std::uint64_t quittung) {
  bool geordnet = !std::holds_alternative<events::Message>(ereignis) &&
                  !std::holds_alternative<events::HistorySync>(ereignis);
  {
    std::lock_guard lock(mu_);
    if (ende_) return;
    schlange_.push_back(Eintrag{std::move(ereignis), geordnet, quittung});
  }
  cv_.notify_all();
}

std::vector<std::uint64_t> Verteiler::leere() {
  std::vector<std::uint64_t> quittungen;
  std::lock_guard lock(mu_);
  for (const auto& eintrag : schlange_) {
    if (eintrag.quittung != 0) quittungen.push_back(eintrag.quittung);
  }
  schlange_.clear();
  return quittungen;
}

std::deque<Verteiler::Eintrag>::iterator Verteiler::lauffaehig() {
  bool geordnetGesehen = geordnetLaeuft_;
  for (auto it = schlange_.begin(); it != schlange_.end(); ++it) {
    if (!it->geordnet) return it;
    if (!geordnetGesehen) return it;
    geordnetGesehen = true;
  }
  return schlange_.end();
}

void Verteiler::arbeite() {
  std::unique_lock lock(mu_);
  for (;;) {
    auto it = schlange_.end();
    cv_.wait(lock, [&] {
      if (ende_) return true;
      it = lauffaehig();
      return it != schlange_.end();
    });
    if (ende_) return;
    Eintrag eintrag = std::move(*it);
    schlange_.erase(it);
    if (eintrag.geordnet) geordnetLaeuft_ = true;
    lock.unlock();
    zustellen_(eintrag.ereignis, eintrag.quittung);
    lock.lock();
    if (eintrag.geordnet) {
      geordnetLaeuft_ = false;
      cv_.notify_all();
    }
  }
}

}  // namespace wa::intern
