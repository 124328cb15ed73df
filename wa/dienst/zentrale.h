// The network side of wa-dienst: accepts client connections, answers Hellos, runs the QR
// flow, links devices, answers requests, pushes events, keeps messages and history payloads
// until the device acknowledges them, and carries out the control commands against the
// simulated phone. Lives on the service's network thread; every method is called there.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

#include <utility>  // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

#include "wa/dienst/befehle.h"
#include "wa/dienst/medien.h"
#include "wa/dienst/telefon.h"
#include "wa/dienst/verbindung.h"

namespace wa::dienst {

class Zentrale final : public Verbindung::Empfaenger {
 public:
  // Binds 127.0.0.1:port (0: a free port) and accepts at once.
  static std::expected<std::unique_ptr<Zentrale>, std::string> starte(asio::io_context& io,
                                                                      std::uint16_t port,
                                                                      MedienServer& medien);
  Zentrale(const Zentrale&) = delete;
  Zentrale& operator=(const Zentrale&) = delete;

  std::uint16_t port() const { return port_; }
  std::expected<Json, Fehler> fuehreAus(const Befehl& befehl);
  // Stops accepting and closes every connection.
  void beende();

  void empfange(Verbindung& verbindung, const proto::ClientFrame& rahmen) override;
  void geschlossen(Verbindung& verbindung) override;

 private:
  using Ergebnis = std::expected<Json, Fehler>;

  Zentrale(asio::ip::tcp::acceptor annehmer, MedienServer& medien);
  void nimmAn();
  void hello(Verbindung& verbindung, const proto::Hello& hello);
  void naechsterQr(Verbindung& verbindung);
  void melde(Verbindung& verbindung, Geraet& geraet);
  void anfrage(Verbindung& verbindung, const proto::ClientFrame& rahmen);
  void senden(Verbindung& verbindung, std::uint64_t anfrageId, const proto::SendRequest& senden);
  void gruppenInfo(Verbindung& verbindung, std::uint64_t anfrageId, const std::string& jid);
  void abmelden(Verbindung& verbindung, std::uint64_t anfrageId);
  // To every linked device: kept until acknowledged, sent at once when it is logged in and
  // its window has room.
  void zustelle(const proto::ServerFrame& rahmen);
  // Writes the device's due items to its connection and arms the retry timer. Without
  // `mitWiederholung` only new items fill the window (the cheap case of an acknowledgement
  // or a new item; the timer does the retries).
  void sendeFaellige(Verbindung& verbindung, Geraet& geraet, bool mitWiederholung = true);
  void quittung(Verbindung& verbindung, const proto::Ack& ack);
  // To the logged-in connections only; their number.
  int anAngemeldete(const proto::ServerFrame& rahmen, bool danachSchliessen);
  // To every connection past its Hello; their number.
  int anAlle(const proto::ServerFrame& rahmen, bool danachSchliessen);
  Verbindung* angemeldet(const std::string& jid);
  Verbindung* kopplung();

  Ergebnis fuehre(const KontoBefehl& befehl);
  Ergebnis fuehre(const KontaktBefehl& befehl);
  Ergebnis fuehre(const LidBefehl& befehl);
  Ergebnis fuehre(const GruppeBefehl& befehl);
  Ergebnis fuehre(const QrTaktBefehl& befehl);
  Ergebnis fuehre(const QrBefehl& befehl);
  Ergebnis fuehre(const ScannenBefehl& befehl);
  Ergebnis fuehre(const QrEreignisBefehl& befehl);
  Ergebnis fuehre(const NachrichtBefehl& befehl);
  Ergebnis fuehre(const VerlaufBefehl& befehl);
  Ergebnis fuehre(const AudioBefehl& befehl);
  Ergebnis fuehre(const PushNameBefehl& befehl);
  Ergebnis fuehre(const SperreBefehl& befehl);
  Ergebnis fuehre(const ErsetztBefehl& befehl);
  Ergebnis fuehre(const VeraltetBefehl& befehl);
  Ergebnis fuehre(const AbgelehntBefehl& befehl);
  Ergebnis fuehre(const TrennenBefehl& befehl);
  Ergebnis fuehre(const AbmeldenBefehl& befehl);
  Ergebnis fuehre(const AbmeldenFehlerBefehl& befehl);
  Ergebnis fuehre(const SendenFehlerBefehl& befehl);
  Ergebnis fuehre(const GesendetBefehl& befehl);
  Ergebnis fuehre(const ZustandBefehl& befehl);
  Ergebnis fuehre(const ZustellungBefehl& befehl);

  asio::ip::tcp::acceptor annehmer_;
  std::uint16_t port_;
  MedienServer& medien_;
  Telefon telefon_;
  std::map<std::uint64_t, std::shared_ptr<Verbindung>> verbindungen_;
  std::uint64_t letzteNummer_ = 0;
  bool beendet_ = false;
};

}  // namespace wa::dienst
