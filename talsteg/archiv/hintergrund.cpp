// The task runner: one thread per task, joined without the mutex held.
#include "talsteg/archiv/hintergrund.h"

#include <utility>

namespace talsteg {

void Hintergrund::starte(std::function<void()> aufgabe) {
  std::list<Lauf> fertige;
  {
    gemeinsam::Sperre sperre(mu_);
    if (geschlossen_) {
      return;
    }
    for (auto it = laeufe_.begin(); it != laeufe_.end();) {
      auto naechster = std::next(it);
      if (it->fertig->load()) {
        fertige.splice(fertige.end(), laeufe_, it);
      }
      it = naechster;
    }
    auto fertig = std::make_shared<std::atomic<bool>>(false);
    // The task is destroyed before it counts as finished: what it holds goes with it.
    laeufe_.push_back(Lauf{std::thread([aufgabe = std::move(aufgabe), fertig]() mutable {
                                aufgabe();
                                aufgabe = nullptr;
                                fertig->store(true);
                              }),
                           fertig});
  }
  for (Lauf& lauf : fertige) {
    lauf.faden.join();
  }
}

void Hintergrund::warte() {
  std::list<Lauf> alle;
  {
    gemeinsam::Sperre sperre(mu_);
    geschlossen_ = true;
    alle.swap(laeufe_);
    ++joinende_;
  }
  for (Lauf& lauf : alle) {
    if (lauf.faden.joinable()) {
      lauf.faden.join();
    }
  }
  gemeinsam::Sperre sperre(mu_);
  if (--joinende_ == 0) {
    leer_.notify_all();
  }
  // Another caller may still be joining threads this one did not take.
  while (joinende_ > 0) {
    mu_.warte(leer_);
  }
}

}  // namespace talsteg
