// The bridge's state operations: setze, kontoMerken, status, and schliessen.
#include <string>

#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

void Bruecke::setze(std::string_view status, std::string_view grund) {
  std::lock_guard sperre(mu);
  zustand.Status = std::string(status);
  zustand.Grund = std::string(grund);
  if (status != "qr") {
    zustand.QRBild.clear();
    zustand.QRBis = 0;
  }
}

void Bruecke::kontoMerken() {
  auto geraet = client->store();
  std::lock_guard sperre(mu);
  if (auto id = geraet->id()) zustand.Nummer = id->user;
  zustand.Name = geraet->pushName();
}

Zustand Bruecke::status() {
  // The counts run outside the lock: a store statement never runs under mu.
  const archiv::Anzahlen zahlen = speicher->Zahlen();
  std::lock_guard sperre(mu);
  Zustand kopie = zustand;
  kopie.Chats = zahlen.chats;
  kopie.Nachrichten = zahlen.nachrichten;
  if (kopie.Status == "abgemeldet" && client->store()->id() && !client->isConnected()) {
    kopie.Status = "getrennt";
  }
  return kopie;
}

void Bruecke::schliessen() {
  // Each of the three closes is idempotent and thread-safe, so a repeated or concurrent
  // call has no further effect.
  if (client) client->disconnect();
  if (speicher) (void)speicher->Close();
  if (container) (void)container->close();
}

}  // namespace talsteg
