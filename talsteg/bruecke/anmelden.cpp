// Linking: anmelden with its three cases, and the QR task that mirrors the library's QR
// channel into the status.
#include <memory>
#include <string>
#include <thread>

#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/qrbild.h"

namespace talsteg {

namespace {

void qrAufgabe(Bruecke* b, std::shared_ptr<wa::QrChannel> kanal) {
  while (auto eintrag = kanal->next()) {
    const std::string& name = eintrag->event;
    if (name == "code") {
      // The image is drawn under mu, so status and image always change together.
      std::lock_guard sperre(b->mu);
      b->zustand.Status = "qr";
      b->zustand.Grund.clear();
      b->zustand.QRBild = qrBild(eintrag->code);
      b->zustand.QRBis = gemeinsam::inMillis(eintrag->timeout);
    } else if (name == "success") {
      // The library's own events (pairing, connected) run on other threads and may already
      // have moved the state on; "success" only replaces the code it ends.
      std::lock_guard sperre(b->mu);
      if (b->zustand.Status == "qr") {
        b->zustand.Status = "verbindet";
        b->zustand.Grund.clear();
        b->zustand.QRBild.clear();
        b->zustand.QRBis = 0;
      }
    } else if (name == "timeout") {
      b->setze("abgemeldet", "qr-abgelaufen");
    } else if (name == "err-client-outdated") {
      b->setze("veraltet", "");
    } else if (name == "error") {
      b->setze("fehler", eintrag->error ? eintrag->error->message : std::string("anmeldung"));
    } else {
      b->setze("fehler", name);
    }
  }
  std::lock_guard sperre(b->mu);
  b->anmeldung = false;
}

}  // namespace

std::expected<void, std::string> Bruecke::anmelden() {
  if (client->store()->id()) {
    if (client->isConnected()) return {};
    setze("verbindet", "");
    std::thread([this] {
      if (auto r = client->connect(); !r) setze("getrennt", r.error().message);
    }).detach();
    return {};
  }

  {
    std::lock_guard sperre(mu);
    if (anmeldung) return {};
    anmeldung = true;
  }
  auto kanal = client->getQRChannel(wa::Context::background());
  wa::Result<void> verbunden;
  if (kanal) verbunden = client->connect();
  if (!kanal || !verbunden) {
    const std::string text = !kanal ? kanal.error().message : verbunden.error().message;
    {
      std::lock_guard sperre(mu);
      anmeldung = false;
    }
    setze("fehler", text);
    return std::unexpected(text);
  }
  setze("verbindet", "");
  std::thread(qrAufgabe, this, std::move(*kanal)).detach();
  return {};
}

}  // namespace talsteg
