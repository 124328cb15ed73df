// Live message intake: one chat row and one message row per storable message.
#include <string>

#include "gemeinsam/zeit.h"
#include "talsteg/archiv/inhalt.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

void Bruecke::speichereNachricht(const wa::events::Message& ereignis, std::string_view name) {
  if (!ereignis.message) {
    return;
  }
  const wa::Jid chat = aufloesen(ereignis.info.chat);
  if (chat.server.empty() || chat.server == wa::BroadcastServer ||
      chat.server == wa::NewsletterServer) {
    return;
  }
  std::string text = textVon(ereignis.message.get());
  Medium medium = medienVon(ereignis.message.get());
  if (text.empty() && medium.art.empty()) {
    return;  // reactions, polls and every kind neither function knows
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

  const std::int64_t zeit = gemeinsam::unixMillis(ereignis.info.timestamp);
  (void)speicher->Chat(jid, chatName, gruppe, zeit);
  archiv::Nachricht nachricht;
  nachricht.chat = jid;
  nachricht.id = ereignis.info.id;
  nachricht.absender = absender.user;
  nachricht.absenderName = absenderName;
  nachricht.vonMir = vonMir;
  nachricht.zeit = zeit;
  nachricht.text = std::move(text);
  nachricht.art = std::move(medium.art);
  nachricht.sekunden = medium.sekunden;
  (void)speicher->Nachricht(nachricht, medium.mime, medium.bytes);
}

}  // namespace talsteg
