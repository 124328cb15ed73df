#include "wa/dienst/telefon.h"

#include <algorithm>

namespace wa::dienst {

Geraet* Telefon::finde(const std::string& jid) {
  auto it = std::find_if(geraete.begin(), geraete.end(),
                         [&](const Geraet& geraet) { return geraet.jid == jid; });
  return it == geraete.end() ? nullptr : &*it;
}

Geraet& Telefon::verknuepfe(const std::string& identitaet) {
  Geraet geraet;
  geraet.nummer = ++letzteGeraeteNummer;
  geraet.jid = konto->nummer + ":" + std::to_string(geraet.nummer) + "@s.whatsapp.net";
  geraet.identitaet = identitaet;
  geraete.push_back(std::move(geraet));
  return geraete.back();
}

void Telefon::entferne(const std::string& jid) {
  std::erase_if(geraete, [&](const Geraet& geraet) { return geraet.jid == jid; });
}

std::string Telefon::lidJid() const {
  if (!konto || konto->lid.empty()) return {};
  return konto->lid + "@lid";
}

proto::ServerFrame Telefon::verbunden() const {
  proto::ServerFrame rahmen;
  auto* verbunden = rahmen.mutable_connected();
  if (konto) verbunden->set_pushname(konto->name);
  if (auto lid = lidJid(); !lid.empty()) verbunden->set_lid(lid);
  for (const auto& [jid, kontakt] : kontakte) *verbunden->add_contacts() = kontakt;
  for (const auto& [lid, pn] : lids) {
    auto* zuordnung = verbunden->add_lidmappings();
    zuordnung->set_lid(lid);
    zuordnung->set_pn(pn);
  }
  return rahmen;
}

}  // namespace wa::dienst
