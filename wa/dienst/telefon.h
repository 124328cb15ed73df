// The state of the simulated phone and of the account on the service: account, contacts,
// hidden-number mappings, groups, QR timing, linked devices with the items they have not
// acknowledged yet, the delivery timing, injected failures and what the devices have sent. Plain data with small helpers;
// owned by the service's network side and used only on the network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wa/dienst/ausstehend.h"
#include "wa/dienst/befehle.h"
#include "wa/proto/transport.pb.h"

namespace wa::dienst {

struct Geraet {
  std::uint32_t nummer = 0;
  std::string jid;         // "nummer:D@s.whatsapp.net"
  std::string identitaet;  // identity key the device presented when it was linked
  Ausstehend ausstehend;   // messages and history payloads not acknowledged yet
};

struct Gruppe {
  std::string betreff;
  std::int64_t verzoegerung = 0;
  std::optional<std::string> fehler;
};

struct Gesendet {
  std::string chat;
  std::string id;
  std::int64_t zeit = 0;
  proto::Message inhalt;
};

struct Telefon {
  std::optional<KontoBefehl> konto;
  std::map<std::string, proto::Contact> kontakte;  // by JID
  std::map<std::string, std::string> lids;         // lid JID -> phone-number JID
  std::map<std::string, Gruppe> gruppen;
  QrTaktBefehl qrTakt;
  ZustellTakt zustellTakt;
  std::vector<Geraet> geraete;  // linked devices, oldest first
  std::uint32_t letzteGeraeteNummer = 0;
  std::vector<Gesendet> gesendet;
  std::optional<SendenFehlerBefehl> sendenFehler;
  std::optional<std::string> abmeldenFehler;
  std::optional<std::int32_t> abgelehnt;  // answer to the next Hello
  bool veraltet = false;                  // the next Hello is told the client is outdated
  std::chrono::steady_clock::time_point gesperrtBis{};

  Geraet* finde(const std::string& jid);
  // Links a new device with the next device number.
  Geraet& verknuepfe(const std::string& identitaet);
  void entferne(const std::string& jid);
  // The account's lid as JID ("lid@lid"); empty when the account has none.
  std::string lidJid() const;
  // The Connected frame for a device logging in: push name, lid, contacts, mappings.
  proto::ServerFrame verbunden() const;
};

}  // namespace wa::dienst
