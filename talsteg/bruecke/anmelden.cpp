// Linking: anmelden with its three cases, the connection task of a linked device, and the QR
// task that mirrors the library's QR channel into the status. Both tasks run on `aufgaben`;
// disconnecting the client ends them.
#include <memory>
#include <string>

#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/qrbild.h"

namespace talsteg {

namespace {

void qrAufgabe(Verbindungsstand& stand, wa::QrChannel& kanal) {
  while (auto eintrag = kanal.next()) {
    const std::string& name = eintrag->event;
    if (name == "code") {
      stand.zeigeQr(qrBild(eintrag->code), gemeinsam::inMillis(eintrag->timeout));
    } else if (name == "success") {
      stand.qrAngenommen();
    } else if (name == "timeout") {
      stand.setze("abgemeldet", "qr-abgelaufen");
    } else if (name == "err-client-outdated") {
      stand.setze("veraltet", "");
    } else if (name == "error") {
      stand.setze("fehler", eintrag->error ? eintrag->error->message : std::string("anmeldung"));
    } else {
      stand.setze("fehler", name);
    }
  }
  stand.beendeAnmeldung();
}

}  // namespace

void Bruecke::verbindeImHintergrund() {
  aufgaben.starte([this] {
    if (auto r = client->connect(); !r) setze("getrennt", r.error().message);
  });
}

std::expected<void, std::string> Bruecke::anmelden() {
  if (client->store()->id()) {
    if (client->isConnected()) return {};
    setze("verbindet", "");
    verbindeImHintergrund();
    return {};
  }

  if (!verbindung.beginneAnmeldung()) return {};
  auto kanal = client->getQRChannel(wa::Context::background());
  wa::Result<void> verbunden;
  if (kanal) verbunden = client->connect();
  if (!kanal || !verbunden) {
    const std::string text = !kanal ? kanal.error().message : verbunden.error().message;
    verbindung.beendeAnmeldung();
    setze("fehler", text);
    return std::unexpected(text);
  }
  setze("verbindet", "");
  aufgaben.starte([this, qr = std::move(*kanal)] { qrAufgabe(verbindung, *qr); });
  return {};
}

}  // namespace talsteg
