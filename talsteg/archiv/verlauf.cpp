// History import: every message of a history payload through the live intake, then the
// conversation's name onto its chat row. The payload is kept when every row of it is.
#include <string>

#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

bool Bruecke::verlauf(const wa::events::HistorySync& ereignis) {
  if (!ereignis.data || !client) {
    return true;
  }
  // Every row is tried even after a failure: the rows written are harmless when the payload
  // comes again.
  bool behalten = true;
  for (const wa::proto::Conversation& gespraech : ereignis.data->conversations()) {
    // An absent id reads as '', which the parser refuses like any other invalid address.
    wa::Result<wa::Jid> adresse = wa::parseJid(gespraech.id());
    if (!adresse) {
      continue;
    }
    const std::string& name = gespraech.name().empty() ? gespraech.displayname() : gespraech.name();
    for (const wa::proto::HistorySyncMsg& eintrag : gespraech.messages()) {
      if (!eintrag.has_message()) {
        continue;
      }
      wa::Result<wa::events::Message> nachricht = client->parseWebMessage(*adresse, eintrag.message());
      if (!nachricht) {
        continue;
      }
      behalten = speichereNachricht(*nachricht, name) != Aufnahme::nochmal && behalten;
    }
    if (!name.empty()) {
      behalten = geschrieben(speicher->Chat(aufloesen(*adresse).toString(), name,
                                            adresse->server == wa::GroupServer,
                                            gemeinsam::keineZeit)) &&
                 behalten;
    }
  }
  return behalten;
}

}  // namespace talsteg
