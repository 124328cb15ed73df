#include "wa/dienst/dienst.h"

#include <future>

namespace wa::dienst {

std::expected<std::unique_ptr<Dienst>, std::string> Dienst::starte(std::uint16_t port) {
  std::unique_ptr<Dienst> dienst(new Dienst());
  auto medien = MedienServer::starte(dienst->io_, 0);
  if (!medien) return std::unexpected("Medienserver: " + medien.error());
  dienst->medien_ = std::move(*medien);
  auto zentrale = Zentrale::starte(dienst->io_, port, *dienst->medien_);
  if (!zentrale) return std::unexpected("Port " + std::to_string(port) + ": " + zentrale.error());
  dienst->zentrale_ = std::move(*zentrale);
  dienst->port_ = dienst->zentrale_->port();
  dienst->medienPort_ = dienst->medien_->port();
  dienst->arbeit_.emplace(dienst->io_.get_executor());
  dienst->netz_ = std::thread([&io = dienst->io_] { io.run(); });
  return dienst;
}

Dienst::~Dienst() { beende(); }

std::expected<Json, Fehler> Dienst::fuehreAus(const Befehl& befehl) {
  if (beendet_) return std::unexpected(Fehler{"beendet", "Der Dienst ist beendet."});
  std::promise<std::expected<Json, Fehler>> ergebnis;
  auto zukunft = ergebnis.get_future();
  asio::post(io_, [&] { ergebnis.set_value(zentrale_->fuehreAus(befehl)); });
  return zukunft.get();
}

void Dienst::beende() {
  if (beendet_) return;
  beendet_ = true;
  if (netz_.joinable()) {
    std::promise<void> geschlossen;
    asio::post(io_, [&] {
      zentrale_->beende();
      medien_->beende();
      geschlossen.set_value();
    });
    geschlossen.get_future().wait();
    // Every socket and timer is closed now: the thread ends once their handlers have run.
    arbeit_.reset();
    netz_.join();
  }
}

}  // namespace wa::dienst
