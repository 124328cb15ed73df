// The library's own view of a device of the session store: what the client writes into it
// (identity key, pairing result, account state from the service). Internal; thread-safe like
// Device.
#pragma once

#include <string>
#include <vector>

#include "wa/store.h"

namespace wa::intern {

struct Kontakt {
  Jid jid;
  ContactInfo info;
};

struct Zuordnung {
  Jid lid;
  Jid pn;
};

class Geraet : public Device {
 public:
  // The raw 32-byte Ed25519 public identity key; made and stored on first use.
  virtual Result<std::string> identitaetsSchluessel() = 0;
  // The phone accepted the pairing: the device's JID, the account's lid and push name.
  virtual Result<void> gekoppelt(const Jid& id, const Jid& lid, const std::string& pushName) = 0;
  // The account state the service sends at login, written in one transaction.
  virtual Result<void> kontoStand(const std::string& pushName, const Jid& lid, const std::vector<Kontakt>& kontakte,
                                  const std::vector<Zuordnung>& zuordnungen) = 0;
  virtual Result<void> setzePushName(const std::string& name) = 0;
};

}  // namespace wa::intern
