// Live message intake: one chat row and one message row per storable message, written
// together, and whether the message is kept. A message under the (chat, id) of another
// sender's stored row writes nothing: any contact can choose such an id.
#include <string>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/inhalt.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/fehlerlog.h"

namespace talsteg {

Aufnahme Bruecke::speichereNachricht(const wa::events::Message& ereignis, std::string_view name) {
  // What the archive does not store counts as kept: it is never asked for again.
  if (!ereignis.message) {
    return Aufnahme::gespeichert;
  }
  const wa::Jid chat = aufloesen(ereignis.info.chat);
  if (chat.server.empty() || chat.server == wa::BroadcastServer ||
      chat.server == wa::NewsletterServer) {
    return Aufnahme::gespeichert;
  }
  std::string text = textVon(ereignis.message.get());
  Medium medium = medienVon(ereignis.message.get());
  if (text.empty() && medium.art.empty()) {
    return Aufnahme::gespeichert;  // reactions, polls and every kind neither function knows
  }
  const bool gruppe = chat.server == wa::GroupServer;
  const bool vonMir = ereignis.info.isFromMe;
  const wa::Jid absender = aufloesen(ereignis.info.sender);
  const std::string absenderName = vonMir ? "" : kontaktName(absender, ereignis.info.pushName);

  std::string chatName(name);
  if (chatName.empty() && !gruppe && !vonMir) {
    chatName = absenderName;
  }
  if (chatName.empty() && !gruppe) {
    chatName = kontaktName(chat, "");
  }
  const std::string jid = chat.toString();
  if (gruppe && chatName.empty() && speicher->ChatName(jid).empty() && client &&
      client->isConnected()) {
    gruppenName(chat);
  }

  archiv::Nachricht nachricht;
  nachricht.chat = jid;
  nachricht.id = ereignis.info.id;
  nachricht.absender = absender.user;
  nachricht.absenderName = absenderName;
  nachricht.vonMir = vonMir;
  nachricht.zeit = gemeinsam::unixMillis(ereignis.info.timestamp);
  nachricht.text = std::move(text);
  nachricht.art = std::move(medium.art);
  nachricht.sekunden = medium.sekunden;
  auto eintrag = speicher->ChatUndNachricht(chatName, gruppe, nachricht, medium.mime, medium.bytes);
  if (!geschrieben(eintrag ? std::expected<void, archiv::Fehler>{}
                           : std::unexpected(eintrag.error()))) {
    return Aufnahme::nochmal;
  }
  return *eintrag == archiv::Eintrag::fremd ? Aufnahme::fremd : Aufnahme::gespeichert;
}

bool Bruecke::geschrieben(const std::expected<void, archiv::Fehler>& ergebnis) {
  if (ergebnis) {
    schreibFehler.gelungen();
    return true;
  }
  // A store closed for shutdown or erasure is no fault to report; the item stays
  // unacknowledged all the same.
  if (ergebnis.error().art == archiv::FehlerArt::geschlossen) {
    return false;
  }
  if (schreibFehler.fehlgeschlagen()) {
    fehlerLog("archiv")->errorf(
        "Nachrichten werden nicht gespeichert, bis das Archiv wieder schreibbar ist; sie "
        "kommen dann erneut: {}",
        ergebnis.error().text);
  }
  return false;
}

}  // namespace talsteg
