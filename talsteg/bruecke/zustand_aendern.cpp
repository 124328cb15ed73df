// The bridge's state operations: kontoMerken, status, schliessen, and the destructor (here,
// where Selbst is complete).
#include <string>

#include "talsteg/ausgang/selbst.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

void Bruecke::kontoMerken() {
  auto geraet = client->store();
  std::optional<std::string> nummer;
  if (auto id = geraet->id()) nummer = id->user;
  verbindung.konto(geraet->pushName(), std::move(nummer));
}

Zustand Bruecke::status() {
  // The counts and the client's state are read outside the state's lock: it never waits for
  // a store or the client.
  const archiv::Anzahlen zahlen = speicher->Zahlen();
  Zustand kopie = verbindung.kopie();
  kopie.Chats = zahlen.chats;
  kopie.Nachrichten = zahlen.nachrichten;
  if (kopie.Status == "abgemeldet" && client->store()->id() && !client->isConnected()) {
    kopie.Status = "getrennt";
  }
  return kopie;
}

void Bruecke::schliessen() {
  // Disconnecting first ends what the tasks wait for (the QR channel, a connection attempt,
  // a group query); they are joined before the stores they write close. Each step is
  // idempotent and thread-safe, so a repeated or concurrent call has no further effect.
  if (client) client->disconnect();
  aufgaben.warte();
  if (speicher) (void)speicher->Close();
  if (container) (void)container->close();
}

Bruecke::~Bruecke() {
  // An erasure closes and removes; it ends before anything it uses goes.
  loeschungen.warte();
  schliessen();
  // The client goes with the members, first of them: its destructor waits for the deliveries
  // still running (they find the stores closed and start no task). No reset() here: it would
  // clear the pointer while those deliveries may still read it, and only then wait for them.
}

}  // namespace talsteg
