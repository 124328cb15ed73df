// Verbindungsstand: the connection state behind GET /status (the status record without the
// counts), whether a linking attempt runs, and the groups whose subject was asked for in this
// run. Owned by the bridge; any thread. Each operation takes the private mutex once and calls
// nothing outside this class while holding it, so it never waits for the network or a store.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gemeinsam/mutex.h"
#include "talsteg/bruecke/zustand.h"

namespace talsteg {

class Verbindungsstand {
 public:
  // A copy of the record.
  Zustand kopie() const SCHLIESST_AUS(mu_);

  // Sets the status word and its reason; any word but "qr" clears the QR image.
  void setze(std::string_view status, std::string_view grund) SCHLIESST_AUS(mu_);

  // Shows a QR code: status "qr" with the image and its expiry (Unix ms), no reason. Status
  // and image change together.
  void zeigeQr(std::string bild, std::int64_t bis) SCHLIESST_AUS(mu_);

  // The code was scanned: "qr" becomes "verbindet" without image. Any other status stays, as
  // the library's own events (pairing, connected) may already have moved it on.
  void qrAngenommen() SCHLIESST_AUS(mu_);

  // A temporary ban: status "gesperrt" with the reason; bis (Unix ms) replaces the stored
  // expiry only when it is not 0.
  void gesperrt(std::string_view grund, std::int64_t bis) SCHLIESST_AUS(mu_);

  // The connection dropped: "verbunden" becomes "getrennt"; any other status stays.
  void getrennt() SCHLIESST_AUS(mu_);

  // The account's push name, and its number when the device is linked.
  void konto(std::string name, std::optional<std::string> nummer) SCHLIESST_AUS(mu_);

  // Begins a linking attempt; false when one is running already.
  bool beginneAnmeldung() SCHLIESST_AUS(mu_);
  void beendeAnmeldung() SCHLIESST_AUS(mu_);
  bool anmeldungLaeuft() const SCHLIESST_AUS(mu_);

  // True the first time this group is named in this run: its subject is to be asked for.
  bool ersteGruppenFrage(const std::string& gruppe) SCHLIESST_AUS(mu_);

 private:
  mutable gemeinsam::Mutex mu_;
  Zustand zustand_ BEWACHT_VON(mu_);
  bool anmeldung_ BEWACHT_VON(mu_) = false;
  std::set<std::string> gruppenFrage_ BEWACHT_VON(mu_);
};

}  // namespace talsteg
