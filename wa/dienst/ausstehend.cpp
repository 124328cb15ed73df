#include "wa/dienst/ausstehend.h"

#include <algorithm>

namespace wa::dienst {

void Ausstehend::fuegeAn(proto::ServerFrame rahmen) {
  rahmen.set_deliveryid(++letzteNummer_);
  posten_.emplace(letzteNummer_, Posten{std::move(rahmen), {}});
}

bool Ausstehend::quittiere(std::uint64_t nummer) {
  auto it = posten_.find(nummer);
  if (it == posten_.end()) return false;
  if (nummer <= grenze_) --unterwegs_;
  posten_.erase(it);
  return true;
}

void Ausstehend::neueVerbindung() {
  grenze_ = 0;
  unterwegs_ = 0;
}

std::vector<const proto::ServerFrame*> Ausstehend::faellig(const ZustellTakt& takt,
                                                          Uhr::time_point jetzt,
                                                          bool mitWiederholung) {
  std::vector<const proto::ServerFrame*> aus;
  auto it = posten_.begin();
  if (mitWiederholung) {
    for (; it != posten_.end() && it->first <= grenze_; ++it) {
      if (jetzt - it->second.gesendet >= takt.wiederholung) {
        it->second.gesendet = jetzt;
        aus.push_back(&it->second.rahmen);
      }
    }
  } else {
    it = posten_.upper_bound(grenze_);
  }
  for (; it != posten_.end() && unterwegs_ < takt.fenster; ++it) {
    it->second.gesendet = jetzt;
    grenze_ = it->first;
    ++unterwegs_;
    aus.push_back(&it->second.rahmen);
  }
  return aus;
}

std::optional<Uhr::time_point> Ausstehend::naechsteWiederholung(const ZustellTakt& takt) const {
  std::optional<Uhr::time_point> naechste;
  for (auto it = posten_.begin(); it != posten_.end() && it->first <= grenze_; ++it) {
    auto faellig = it->second.gesendet + takt.wiederholung;
    naechste = naechste ? std::min(*naechste, faellig) : faellig;
  }
  return naechste;
}

}  // namespace wa::dienst
