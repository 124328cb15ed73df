// The connection state's operations, each under the mutex.
#include "talsteg/bruecke/verbindungsstand.h"

#include <utility>

namespace talsteg {

Zustand Verbindungsstand::kopie() const {
  gemeinsam::Sperre sperre(mu_);
  return zustand_;
}

void Verbindungsstand::setze(std::string_view status, std::string_view grund) {
  gemeinsam::Sperre sperre(mu_);
  zustand_.Status = std::string(status);
  zustand_.Grund = std::string(grund);
  if (status != "qr") {
    zustand_.QRBild.clear();
    zustand_.QRBis = 0;
  }
}

void Verbindungsstand::zeigeQr(std::string bild, std::int64_t bis) {
  gemeinsam::Sperre sperre(mu_);
  zustand_.Status = "qr";
  zustand_.Grund.clear();
  zustand_.QRBild = std::move(bild);
  zustand_.QRBis = bis;
}

void Verbindungsstand::qrAngenommen() {
  gemeinsam::Sperre sperre(mu_);
  if (zustand_.Status == "qr") {
    zustand_.Status = "verbindet";
    zustand_.Grund.clear();
    zustand_.QRBild.clear();
    zustand_.QRBis = 0;
  }
}

void Verbindungsstand::gesperrt(std::string_view grund, std::int64_t bis) {
  gemeinsam::Sperre sperre(mu_);
  zustand_.Status = "gesperrt";
  zustand_.Grund = std::string(grund);
  zustand_.QRBild.clear();
  zustand_.QRBis = 0;
  if (bis != 0) {
    zustand_.GesperrtBis = bis;
  }
}

void Verbindungsstand::getrennt() {
  gemeinsam::Sperre sperre(mu_);
  if (zustand_.Status == "verbunden") {
    zustand_.Status = "getrennt";
  }
}

void Verbindungsstand::konto(std::string name, std::optional<std::string> nummer) {
  gemeinsam::Sperre sperre(mu_);
  if (nummer) {
    zustand_.Nummer = std::move(*nummer);
  }
  zustand_.Name = std::move(name);
}

bool Verbindungsstand::beginneAnmeldung() {
  gemeinsam::Sperre sperre(mu_);
  if (anmeldung_) {
    return false;
  }
  anmeldung_ = true;
  return true;
}

void Verbindungsstand::beendeAnmeldung() {
  gemeinsam::Sperre sperre(mu_);
  anmeldung_ = false;
}

bool Verbindungsstand::anmeldungLaeuft() const {
  gemeinsam::Sperre sperre(mu_);
  return anmeldung_;
}

bool Verbindungsstand::ersteGruppenFrage(const std::string& gruppe) {
  gemeinsam::Sperre sperre(mu_);
  return gruppenFrage_.insert(gruppe).second;
}

}  // namespace talsteg
