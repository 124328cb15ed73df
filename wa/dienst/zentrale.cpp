// Connections, Hellos, the QR flow and the device's requests. The control commands are in
// zentrale_befehle.cpp.
#include "wa/dienst/zentrale.h"

#include <algorithm>
#include <iostream>

#include "gemeinsam/zeit.h"
#include "wa/dienst/zufall.h"

namespace wa::dienst {

std::expected<std::unique_ptr<Zentrale>, std::string> Zentrale::starte(asio::io_context& io,
                                                                      std::uint16_t port,
                                                                      MedienServer& medien) {
  boost::system::error_code fehler;
  asio::ip::tcp::acceptor annehmer(io);
  asio::ip::tcp::endpoint ort(asio::ip::address_v4::loopback(), port);
  annehmer.open(ort.protocol(), fehler);
  if (!fehler) annehmer.set_option(asio::socket_base::reuse_address(true), fehler);
  if (!fehler) annehmer.bind(ort, fehler);
  if (!fehler) annehmer.listen(asio::socket_base::max_listen_connections, fehler);
  if (fehler) return std::unexpected(fehler.message());
  std::unique_ptr<Zentrale> zentrale(new Zentrale(std::move(annehmer), medien));
  zentrale->nimmAn();
  return zentrale;
}

Zentrale::Zentrale(asio::ip::tcp::acceptor annehmer, MedienServer& medien)
    : annehmer_(std::move(annehmer)), port_(annehmer_.local_endpoint().port()), medien_(medien) {}

void Zentrale::nimmAn() {
  annehmer_.async_accept([this](boost::system::error_code fehler, asio::ip::tcp::socket socket) {
    if (beendet_) return;
    if (!fehler) {
      if (std::chrono::steady_clock::now() < telefon_.gesperrtBis) {
        // Reconnects are refused for a while after "trennen": close at once.
        boost::system::error_code ignoriert;
        socket.close(ignoriert);
      } else {
        auto verbindung = std::make_shared<Verbindung>(std::move(socket), *this, ++letzteNummer_);
        verbindungen_.emplace(verbindung->nummer(), verbindung);
        verbindung->starte();
      }
    }
    nimmAn();
  });
}

void Zentrale::beende() {
  beendet_ = true;
  boost::system::error_code ignoriert;
  annehmer_.close(ignoriert);
  auto alle = std::move(verbindungen_);
  verbindungen_.clear();
  for (auto& [nummer, verbindung] : alle) verbindung->schliesse();
}

void Zentrale::geschlossen(Verbindung& verbindung) { verbindungen_.erase(verbindung.nummer()); }

void Zentrale::empfange(Verbindung& verbindung, const proto::ClientFrame& rahmen) {
  if (verbindung.phase == Verbindung::Phase::wartetAufHello) {
    if (!rahmen.has_hello()) {
      std::cerr << "wa-dienst: Verbindung " << verbindung.nummer()
                << ": erster Rahmen ist kein Hello\n";
      verbindung.schliesse();
      return;
    }
    hello(verbindung, rahmen.hello());
    return;
  }
  if (rahmen.has_hello()) {
    std::cerr << "wa-dienst: Verbindung " << verbindung.nummer() << ": zweites Hello\n";
    verbindung.schliesse();
    return;
  }
  anfrage(verbindung, rahmen);
}

void Zentrale::hello(Verbindung& verbindung, const proto::Hello& hello) {
  proto::ServerFrame antwort;
  if (telefon_.abgelehnt) {
    antwort.mutable_connectfailure()->set_reason(*telefon_.abgelehnt);
    telefon_.abgelehnt.reset();
    verbindung.sende(antwort);
    verbindung.schliesseNachSenden();
    return;
  }
  if (telefon_.veraltet) {
    telefon_.veraltet = false;
    antwort.mutable_clientoutdated();
    verbindung.sende(antwort);
    verbindung.schliesseNachSenden();
    return;
  }
  verbindung.identitaet = hello.identitykey();
  if (hello.jid().empty()) {
    verbindung.phase = Verbindung::Phase::kopplung;
    antwort.mutable_pairingstarted();
    verbindung.sende(antwort);
    naechsterQr(verbindung);
    return;
  }
  Geraet* geraet = telefon_.finde(hello.jid());
  if (!geraet || geraet->identitaet != hello.identitykey()) {
    // Removed from the phone, or someone else's key: the device is no longer known.
    auto* abgemeldet = antwort.mutable_loggedout();
    abgemeldet->set_onconnect(true);
    abgemeldet->set_reason(401);
    verbindung.sende(antwort);
    verbindung.schliesseNachSenden();
    return;
  }
  // A second connection of the same device replaces the first, as the real service does.
  if (Verbindung* alt = angemeldet(geraet->jid)) {
    proto::ServerFrame ersetzt;
    ersetzt.mutable_streamreplaced();
    alt->sende(ersetzt);
    alt->schliesseNachSenden();
  }
  melde(verbindung, *geraet);
}

void Zentrale::melde(Verbindung& verbindung, Geraet& geraet) {
  verbindung.phase = Verbindung::Phase::angemeldet;
  verbindung.geraet = geraet.jid;
  proto::ServerFrame verbunden = telefon_.verbunden();
  verbunden.mutable_connected()->set_mediahost("127.0.0.1:" + std::to_string(medien_.port()));
  verbindung.sende(verbunden);
  // What the device had on its way on an earlier connection comes again, in order.
  geraet.ausstehend.neueVerbindung();
  sendeFaellige(verbindung, geraet);
}

void Zentrale::sendeFaellige(Verbindung& verbindung, Geraet& geraet, bool mitWiederholung) {
  const auto& takt = telefon_.zustellTakt;
  for (const auto* rahmen : geraet.ausstehend.faellig(takt, Uhr::now(), mitWiederholung)) {
    verbindung.sende(*rahmen);
  }
  if (verbindung.wiederholungGeplant) return;
  auto naechste = geraet.ausstehend.naechsteWiederholung(takt);
  if (!naechste) return;
  verbindung.wiederholungGeplant = true;
  auto dauer = std::chrono::ceil<std::chrono::milliseconds>(*naechste - Uhr::now());
  verbindung.spaeter(std::max(dauer, std::chrono::milliseconds(1)),
                     [this, ziel = verbindung.weak_from_this()] {
                       auto lebend = ziel.lock();
                       if (!lebend) return;
                       lebend->wiederholungGeplant = false;
                       // The device may have been removed or replaced meanwhile.
                       Geraet* noch = telefon_.finde(lebend->geraet);
                       if (noch && angemeldet(lebend->geraet) == lebend.get()) {
                         sendeFaellige(*lebend, *noch);
                       }
                     });
}

void Zentrale::quittung(Verbindung& verbindung, const proto::Ack& ack) {
  Geraet* geraet = telefon_.finde(verbindung.geraet);
  if (!geraet) return;
  for (auto nummer : ack.deliveryids()) geraet->ausstehend.quittiere(nummer);
  sendeFaellige(verbindung, *geraet, false);
}

void Zentrale::naechsterQr(Verbindung& verbindung) {
  proto::ServerFrame rahmen;
  if (verbindung.qrAusgegeben >= telefon_.qrTakt.anzahl) {
    verbindung.qrCode.clear();
    rahmen.mutable_qrevent()->set_name("timeout");
    verbindung.sende(rahmen);
    verbindung.schliesseNachSenden();
    return;
  }
  auto gueltig = verbindung.qrAusgegeben == 0 ? telefon_.qrTakt.erste : telefon_.qrTakt.weitere;
  ++verbindung.qrAusgegeben;
  // Shaped like a real pairing code: reference, then keys of the device and the pairing.
  verbindung.qrCode = "2@" + base64(zufallBytes(24)) + "," + base64(zufallBytes(32)) + "," +
                      base64(verbindung.identitaet) + "," + base64(zufallBytes(32));
  auto* code = rahmen.mutable_qrcode();
  code->set_code(verbindung.qrCode);
  code->set_timeoutms(gueltig);
  verbindung.sende(rahmen);
  verbindung.qrUhr().expires_after(std::chrono::milliseconds(gueltig));
  verbindung.qrUhr().async_wait(
      [this, selbst = verbindung.shared_from_this()](boost::system::error_code fehler) {
        if (fehler || !selbst->offen() || selbst->phase != Verbindung::Phase::kopplung) return;
        naechsterQr(*selbst);
      });
}

void Zentrale::anfrage(Verbindung& verbindung, const proto::ClientFrame& rahmen) {
  auto anfrageId = rahmen.requestid();
  if (rahmen.has_ack()) {
    // Expects no answer; an acknowledgement before the login names nothing.
    if (verbindung.phase == Verbindung::Phase::angemeldet) quittung(verbindung, rahmen.ack());
    return;
  }
  if (verbindung.phase != Verbindung::Phase::angemeldet) {
    proto::ServerFrame antwort;
    antwort.set_requestid(anfrageId);
    antwort.mutable_response()->set_error("not logged in");
    verbindung.sende(antwort);
    return;
  }
  switch (rahmen.body_case()) {
    case proto::ClientFrame::kSend:
      senden(verbindung, anfrageId, rahmen.send());
      return;
    case proto::ClientFrame::kGroupInfo:
      gruppenInfo(verbindung, anfrageId, rahmen.groupinfo().jid());
      return;
    case proto::ClientFrame::kLogout:
      abmelden(verbindung, anfrageId);
      return;
    default:
      std::cerr << "wa-dienst: Verbindung " << verbindung.nummer() << ": unbekannte Anfrage\n";
      verbindung.schliesse();
      return;
  }
}

namespace {

// Sends the answer now, or after the delay unless the connection has closed by then.
void antworte(Verbindung& verbindung, proto::ServerFrame antwort, std::int64_t verzoegerung) {
  if (verzoegerung <= 0) {
    verbindung.sende(antwort);
    return;
  }
  verbindung.spaeter(std::chrono::milliseconds(verzoegerung),
                     [ziel = verbindung.weak_from_this(), antwort = std::move(antwort)] {
                       if (auto lebend = ziel.lock()) lebend->sende(antwort);
                     });
}

}  // namespace

void Zentrale::senden(Verbindung& verbindung, std::uint64_t anfrageId,
                      const proto::SendRequest& senden) {
  proto::ServerFrame antwort;
  antwort.set_requestid(anfrageId);
  auto* ergebnis = antwort.mutable_response();
  auto fehler = std::exchange(telefon_.sendenFehler, std::nullopt);
  std::int64_t verzoegerung = fehler ? fehler->verzoegerung : 0;
  if (senden.to().empty() || !senden.has_message()) {
    ergebnis->set_error("invalid send request: recipient or message missing");
  } else if (fehler && fehler->fehler) {
    ergebnis->set_error(*fehler->fehler);
  } else {
    // The service has the message once it arrives, even if its answer is late.
    Gesendet eintrag{senden.to(), zufallHex(10),
                     gemeinsam::unixMillis(std::chrono::system_clock::now()), senden.message()};
    ergebnis->set_id(eintrag.id);
    ergebnis->set_timestampms(eintrag.zeit);
    telefon_.gesendet.push_back(std::move(eintrag));
  }
  antworte(verbindung, std::move(antwort), verzoegerung);
}

void Zentrale::gruppenInfo(Verbindung& verbindung, std::uint64_t anfrageId,
                           const std::string& jid) {
  proto::ServerFrame antwort;
  antwort.set_requestid(anfrageId);
  auto* ergebnis = antwort.mutable_response();
  auto gruppe = telefon_.gruppen.find(jid);
  if (gruppe == telefon_.gruppen.end()) {
    ergebnis->set_error("group not found: " + jid);
    verbindung.sende(antwort);
    return;
  }
  if (gruppe->second.fehler) {
    ergebnis->set_error(*gruppe->second.fehler);
  } else {
    ergebnis->set_subject(gruppe->second.betreff);
  }
  antworte(verbindung, std::move(antwort), gruppe->second.verzoegerung);
}

void Zentrale::abmelden(Verbindung& verbindung, std::uint64_t anfrageId) {
  proto::ServerFrame antwort;
  antwort.set_requestid(anfrageId);
  auto* ergebnis = antwort.mutable_response();
  if (auto fehler = std::exchange(telefon_.abmeldenFehler, std::nullopt)) {
    ergebnis->set_error(*fehler);
    verbindung.sende(antwort);
    return;
  }
  telefon_.entferne(verbindung.geraet);
  verbindung.sende(antwort);
  verbindung.schliesseNachSenden();
}

void Zentrale::zustelle(const proto::ServerFrame& rahmen) {
  for (auto& geraet : telefon_.geraete) {
    geraet.ausstehend.fuegeAn(rahmen);
    if (Verbindung* verbindung = angemeldet(geraet.jid)) sendeFaellige(*verbindung, geraet, false);
  }
}

int Zentrale::anAngemeldete(const proto::ServerFrame& rahmen, bool danachSchliessen) {
  int anzahl = 0;
  for (auto& [nummer, verbindung] : verbindungen_) {
    if (verbindung->phase != Verbindung::Phase::angemeldet || !verbindung->lebt()) continue;
    verbindung->sende(rahmen);
    if (danachSchliessen) verbindung->schliesseNachSenden();
    ++anzahl;
  }
  return anzahl;
}

int Zentrale::anAlle(const proto::ServerFrame& rahmen, bool danachSchliessen) {
  int anzahl = 0;
  for (auto& [nummer, verbindung] : verbindungen_) {
    if (verbindung->phase == Verbindung::Phase::wartetAufHello || !verbindung->lebt()) continue;
    verbindung->sende(rahmen);
    if (danachSchliessen) verbindung->schliesseNachSenden();
    ++anzahl;
  }
  return anzahl;
}

Verbindung* Zentrale::angemeldet(const std::string& jid) {
  for (auto& [nummer, verbindung] : verbindungen_) {
    if (verbindung->phase == Verbindung::Phase::angemeldet && verbindung->geraet == jid &&
        verbindung->lebt()) {
      return verbindung.get();
    }
  }
  return nullptr;
}

Verbindung* Zentrale::kopplung() {
  // The newest connection in the pairing flow is the one whose code the phone sees.
  for (auto it = verbindungen_.rbegin(); it != verbindungen_.rend(); ++it) {
    if (it->second->phase == Verbindung::Phase::kopplung && it->second->lebt()) {
      return it->second.get();
    }
  }
  return nullptr;
}

}  // namespace wa::dienst
