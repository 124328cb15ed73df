#include "talsteg/ausgang/selbst.h"

#include <utility>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace talsteg {

gemeinsam::Json alsJson(const SelbstNachricht& nachricht) {
  gemeinsam::Json json = gemeinsam::Json::object();
  json["seq"] = nachricht.seq;
  json["id"] = nachricht.id;
  json["zeit"] = nachricht.zeit;
  json["text"] = nachricht.text;
  json["weitergeleitet"] = nachricht.weitergeleitet;
  if (!nachricht.art.empty()) {
    json["art"] = nachricht.art;
  }
  return json;
}

gemeinsam::Json alsJson(const std::vector<SelbstNachricht>& nachrichten) {
  gemeinsam::Json liste = gemeinsam::Json::array();
  for (const auto& nachricht : nachrichten) {
    liste.push_back(alsJson(nachricht));
  }
  return liste;
}

Selbst::Selbst(std::string lauf) : lauf_(std::move(lauf)) {}

bool Selbst::merke(SelbstNachricht nachricht) {
  gemeinsam::Sperre sperre(mu_);
  if (gesendet_.contains(nachricht.id)) {
    return false;
  }
  for (std::size_t i = 0; i < anzahl_; ++i) {
    if (ring_[(naechster_ + kPlaetze - 1 - i) % kPlaetze].id == nachricht.id) {
      return false;
    }
  }
  nachricht.seq = ++seq_;
  ring_[naechster_] = std::move(nachricht);
  naechster_ = (naechster_ + 1) % kPlaetze;
  if (anzahl_ < kPlaetze) {
    ++anzahl_;
  }
  return true;
}

SelbstSeite Selbst::neue(std::int64_t nach) {
  SelbstSeite seite;
  seite.lauf = lauf_;
  gemeinsam::Sperre sperre(mu_);
  seite.letzte = seq_;
  const std::size_t erster = (naechster_ + kPlaetze - anzahl_) % kPlaetze;
  for (std::size_t i = 0; i < anzahl_; ++i) {
    const SelbstNachricht& eintrag = ring_[(erster + i) % kPlaetze];
    if (eintrag.seq <= nach) {
      continue;
    }
    if (seite.nachrichten.size() == kSeite) {
      seite.letzte = seite.nachrichten.back().seq;
      break;
    }
    seite.nachrichten.push_back(eintrag);
  }
  return seite;
}

void Selbst::gesendetMerken(std::string_view id) { gesendetMerken(id, Uhr::now()); }

void Selbst::gesendetMerken(std::string_view id, Uhr::time_point jetzt) {
  gemeinsam::Sperre sperre(mu_);
  gesendet_[std::string(id)] = jetzt;
  std::erase_if(gesendet_, [&](const auto& eintrag) { return jetzt - eintrag.second > kGesendetFrist; });
}

std::expected<std::unique_ptr<Selbst>, std::string> neuesSelbst() {
  unsigned char zufall[8];
  if (RAND_bytes(zufall, sizeof zufall) != 1) {
    const char* grund = ERR_reason_error_string(ERR_get_error());
    return std::unexpected(fmt::format("Zufallsquelle: {}", grund != nullptr ? grund : "unbekannt"));
  }
  std::string lauf;
  for (unsigned char byte : zufall) {
    lauf += fmt::format("{:02x}", byte);
  }
  return std::make_unique<Selbst>(std::move(lauf));
}

}  // namespace talsteg
