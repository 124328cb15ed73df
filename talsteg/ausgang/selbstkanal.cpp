// The self-chat channel on the bridge: recognising the own chat, remembering notes from the
// user's devices, GET /selbst and POST /selbst/senden.
#include <optional>
#include <string>

#include "gemeinsam/utf8.h"
#include "gemeinsam/zeit.h"
#include "talsteg/api/routen.h"
#include "talsteg/archiv/inhalt.h"
#include "talsteg/ausgang/selbst.h"
#include "talsteg/ausgang/senden.h"
#include "talsteg/ausgang/weitergeleitet.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

namespace {

std::optional<wa::Jid> eigeneAdresse(const Bruecke& bruecke) {
  if (!bruecke.client) return std::nullopt;
  std::shared_ptr<wa::Device> geraet = bruecke.client->store();
  return geraet ? geraet->id() : std::nullopt;
}

wa::Jid eigeneLid(const Bruecke& bruecke) {
  if (!bruecke.client) return {};
  std::shared_ptr<wa::Device> geraet = bruecke.client->store();
  return geraet ? geraet->lid() : wa::Jid{};
}

// Exactly one key, "text", holding a non-blank string of at most 4000 code points.
std::optional<std::string> nurText(const gemeinsam::Json& koerper) {
  if (!koerper.is_object() || koerper.size() != 1 || !koerper.contains("text")) {
    return std::nullopt;
  }
  const gemeinsam::Json& wert = koerper["text"];
  if (!wert.is_string()) {
    return std::nullopt;
  }
  std::string text = wert.get<std::string>();
  if (gemeinsam::trimme(text).empty() || gemeinsam::codePunkte(text) > kHoechstZeichen) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

bool Bruecke::istSelbstChat(const wa::Jid& adresse) {
  const std::optional<wa::Jid> eigen = eigeneAdresse(*this);
  if (!eigen || adresse.server.empty()) {
    return false;
  }
  if (adresse.server == wa::DefaultUserServer) {
    return adresse.user == eigen->user;
  }
  if (adresse.server == wa::HiddenUserServer) {
    const wa::Jid lid = eigeneLid(*this);
    return !lid.server.empty() && adresse.user == lid.user;
  }
  return false;
}

void Bruecke::selbstMerken(const wa::events::Message& ereignis) {
  if (!ereignis.message || !ereignis.info.isFromMe || ereignis.isEdit) {
    return;
  }
  if (!istSelbstChat(ereignis.info.chat) && !istSelbstChat(aufloesen(ereignis.info.chat))) {
    return;
  }
  const std::optional<wa::Jid> eigen = eigeneAdresse(*this);
  if (eigen && ereignis.info.sender.device == eigen->device) {
    return;  // sent by this bridge
  }
  SelbstNachricht notiz;
  notiz.text = textVon(ereignis.message.get());
  notiz.art = medienVon(ereignis.message.get()).art;
  if (notiz.text.empty() && notiz.art.empty()) {
    return;
  }
  notiz.id = ereignis.info.id;
  notiz.zeit = gemeinsam::unixMillis(ereignis.info.timestamp);
  notiz.weitergeleitet = weitergeleitet(ereignis.message.get());
  (void)selbst->merke(std::move(notiz));
}

Antwort selbstListe(Bruecke& bruecke, Anfrage& anfrage) {
  const std::int64_t nach = zahl64(anfrage, "nach");
  const std::optional<wa::Jid> eigen = eigeneAdresse(bruecke);
  SelbstSeite seite = bruecke.selbst->neue(nach);
  return antworte(200, gemeinsam::karte({{"lauf", seite.lauf},
                                         {"letzte", seite.letzte},
                                         {"nachrichten", alsJson(seite.nachrichten)},
                                         {"nummer", eigen ? eigen->user : ""}}));
}

Antwort selbstSenden(Bruecke& bruecke, Anfrage& anfrage) {
  auto koerper = leseJSONWert(anfrage);
  if (!koerper || !(koerper->is_object() || koerper->is_null())) {
    return fehler(400, "eingabe", "JSON erforderlich.");
  }
  const std::optional<std::string> text = nurText(*koerper);
  if (!text) {
    return fehler(400, "eingabe", "Nur Text (bis 4000 Zeichen), kein Ziel.");
  }
  const std::optional<wa::Jid> eigen = eigeneAdresse(bruecke);
  if (!eigen || !bruecke.client->isConnected() || !bruecke.client->isLoggedIn()) {
    return fehler(502, "senden", "nicht verbunden");
  }
  const wa::Jid ziel = wa::newJid(eigen->user, wa::DefaultUserServer);
  auto antwort = sendeText(*bruecke.client, ziel, *text, kSendeFrist);
  if (!antwort) {
    return fehler(502, "senden", antwort.error());
  }
  bruecke.selbst->gesendetMerken(antwort->id);
  meldeFehlendeKopie(archiviereGesendet(*bruecke.speicher, ziel, eigen->user, *antwort, *text),
                     antwort->id);
  return antworte(200, gemeinsam::karte({{"id", antwort->id},
                                         {"zeit", gemeinsam::unixMillis(antwort->timestamp)}}));
}

}  // namespace talsteg
