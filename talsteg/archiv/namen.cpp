// Names of senders and chats: the phone-number form of hidden-number identities, display
// names from the contact store, and the one subject query per group and run.
#include <chrono>
#include <string>

#include "gemeinsam/utf8.h"
#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"
#include "wa/context.h"

namespace talsteg {

namespace {

constexpr auto kGruppenFrist = std::chrono::seconds(15);

bool nichtLeer(std::string_view text) { return !gemeinsam::trimme(text).empty(); }

}  // namespace

wa::Jid Bruecke::aufloesen(const wa::Jid& adresse) {
  wa::Jid a = adresse.toNonAd();
  if (a.server != wa::HiddenUserServer || !client) {
    return a;
  }
  std::shared_ptr<wa::Device> geraet = client->store();
  wa::LidStore* lids = geraet ? geraet->lids() : nullptr;
  if (lids == nullptr) {
    return a;
  }
  wa::Result<wa::Jid> nummer = lids->getPNForLID(a);
  if (nummer && !nummer->server.empty()) {
    return nummer->toNonAd();
  }
  return a;
}

std::string Bruecke::kontaktName(const wa::Jid& adresse, std::string_view pushName) {
  std::shared_ptr<wa::Device> geraet = client ? client->store() : nullptr;
  wa::ContactStore* kontakte = geraet ? geraet->contacts() : nullptr;
  if (kontakte != nullptr) {
    wa::Result<wa::ContactInfo> kontakt = kontakte->getContact(adresse);
    if (kontakt && kontakt->found) {
      for (const std::string* name : {&kontakt->fullName, &kontakt->firstName,
                                      &kontakt->businessName, &kontakt->pushName}) {
        if (nichtLeer(*name)) {
          return *name;
        }
      }
    }
  }
  if (nichtLeer(pushName)) {
    return std::string(pushName);
  }
  if (adresse.server == wa::DefaultUserServer) {
    return "+" + adresse.user;
  }
  return "";
}

void Bruecke::gruppenName(const wa::Jid& gruppe) {
  std::string text = gruppe.toString();
  if (!verbindung.ersteGruppenFrage(text)) {
    return;
  }
  // The query may take up to its deadline; it runs beside the event thread. The subject is
  // written with the no-time value, so it never moves the chat's newest-message time.
  aufgaben.starte([this, gruppe, text = std::move(text)] {
    wa::Context frist = wa::Context::withTimeout(kGruppenFrist);
    wa::Result<wa::GroupInfo> info = client->getGroupInfo(frist, gruppe);
    if (info && !info->name.empty()) {
      (void)speicher->Chat(text, info->name, true, gemeinsam::keineZeit);
    }
  });
}

}  // namespace talsteg
