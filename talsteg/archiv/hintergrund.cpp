#include "talsteg/archiv/hintergrund.h"

#include <atomic>
#include <utility>

namespace talsteg {

void Hintergrund::starte(std::function<void()> aufgabe) {
  std::list<Lauf> fertige;
  {
    std::lock_guard sperre(mu_);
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
    laeufe_.push_back(Lauf{std::thread([aufgabe = std::move(aufgabe), fertig] {
                                aufgabe();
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
    std::lock_guard sperre(mu_);
    geschlossen_ = true;
    alle.swap(laeufe_);
  }
  for (Lauf& lauf : alle) {
    if (lauf.faden.joinable()) {
      lauf.faden.join();
    }
  }
}

}  // namespace talsteg
