// The client's connection: one attempt at a time (TCP, Hello, the service's first answer), the
// reader thread of each connection, the loss of a connection, and the watcher thread that
// joins finished readers and reconnects with back-off. The class and its locks: klient.h.
#include <fmt/format.h>

#include "klient.h"
#include "wa/props.h"

namespace wa::intern {

// One connection attempt: TCP, Hello, the service's first answer.
Result<void> KlientImpl::verbinde() {
  std::lock_guard versuch(verbindeMu_);
  {
    std::lock_guard lock(mu_);
    if (beenden_ || !gewollt_) return fail("client was disconnected");
    if (leitung_) return {};
  }
  if (!intern_) return fail("the device does not belong to this library's session store");
  auto adresse = dienstAdresse();
  if (!adresse) return std::unexpected(adresse.error());
  auto schluessel = intern_->identitaetsSchluessel();
  if (!schluessel) return std::unexpected(schluessel.error());
  auto id = geraet_->id();

  auto frist = Uhr::now() + verbindeFrist;
  Weiter weiter = [this] {
    std::lock_guard lock(mu_);
    return gewollt_ && !beenden_;
  };
  auto fd = verbindeTcp(adresse->first, adresse->second, frist, weiter);
  if (!fd) return std::unexpected(fd.error());

  proto::ClientFrame hallo;
  auto* h = hallo.mutable_hello();
  if (id) h->set_jid(id->toString());
  h->set_identitykey(*schluessel);
  auto props = deviceProps();
  h->set_os(props.os);
  for (auto v : props.version) h->add_version(v);
  h->set_platformtype(static_cast<std::int32_t>(props.platformType));
  if (auto r = schreibeRahmen(fd->get(), hallo); !r) return r;

  auto antwort = leseRahmen(fd->get(), frist, weiter);
  if (!antwort) {
    const auto& f = antwort.error();
    switch (f.art) {
      case Lesefehler::Art::Ende: return fail("connection closed by the service");
      case Lesefehler::Art::Abbruch: return fail("client was disconnected");
      case Lesefehler::Art::Kaputt:
        log_->warnf("bad frame from the service: {}", f.text);
        return fail(fmt::format("bad answer from the service: {}", f.text));
      default: return fail(f.text);
    }
  }

  auto l = std::make_shared<Leitung>();
  l->fd = std::move(*fd);
  switch (antwort->body_case()) {
    case proto::ServerFrame::kConnected:
      if (!id) return fail("the service logged in a device that is not linked");
      speichereKonto(antwort->connected());
      l->angemeldet = true;
      break;
    case proto::ServerFrame::kPairingStarted:
      if (id) return fail("the service does not know this linked device");
      l->kopplung = true;
      break;
    case proto::ServerFrame::kConnectFailure:
    case proto::ServerFrame::kClientOutdated:
    case proto::ServerFrame::kLoggedOut:
    case proto::ServerFrame::kTemporaryBan:
    case proto::ServerFrame::kStreamReplaced:
      return fail(sitzungsEnde(*antwort, true));
    default:
      log_->warnf("unexpected first frame from the service (body {})", static_cast<int>(antwort->body_case()));
      return fail("unexpected answer from the service");
  }

  std::lock_guard lock(mu_);
  if (beenden_ || !gewollt_) return fail("client was disconnected");
  leitung_ = l;
  l->leser = std::thread([this, l] { lies(l); });
  if (l->angemeldet) verteiler_.gib(events::Connected{});
  return {};
}

// The reader thread of one connection.
void KlientImpl::lies(std::shared_ptr<Leitung> l) {
  for (;;) {
    auto rahmen = leseRahmen(l->fd.get());
    if (!rahmen) {
      const auto& f = rahmen.error();
      if (f.art == Lesefehler::Art::Kaputt) log_->warnf("closing the connection: {}", f.text);
      else if (f.art == Lesefehler::Art::System && !l->beabsichtigt) log_->warnf("connection error: {}", f.text);
      break;
    }
    if (!verarbeite(*l, *rahmen)) break;
  }
  l->fd.beende();
  verloren(l);
  if (l->abschied) l->abschied->first.set_value(std::move(l->abschied->second));
}

// The reader of `l` ended: fail its waiting requests, update the state, maybe reconnect.
void KlientImpl::verloren(const std::shared_ptr<Leitung>& l) {
  {
    std::lock_guard lock(l->offenMu);
    l->zu = true;
    for (auto& [nr, offen] : l->offen) offen.zusage.set_value(fail("connection closed"));
    l->offen.clear();
  }
  bool unerwartet = !l->beabsichtigt && !l->endgueltig;
  std::shared_ptr<QrKanal> qr;
  {
    std::lock_guard lock(mu_);
    if (leitung_ != l) return;  // disconnect() took it and joins this thread itself
    leitung_.reset();
    tote_.push_back(l);
    if (l->kopplung && !l->angemeldet) {
      qr = std::move(qr_);
      qr_.reset();
    }
    if (unerwartet) {
      log_->warnf("connection to the service lost");
      verteiler_.gib(events::Disconnected{});
      if (gewollt_ && !beenden_ && geraet_->id()) wiederverbinden_ = true;
    }
  }
  cv_.notify_all();
  if (qr) {
    if (unerwartet) qr->gib(QrItem{"error", Error{"connection to the service lost"}, "", {}});
    qr->schliesse();
  }
}

// The watcher thread: joins finished readers and reconnects with back-off.
void KlientImpl::wache() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return beenden_ || wiederverbinden_ || !tote_.empty(); });
    auto tote = std::move(tote_);
    tote_.clear();
    lock.unlock();
    for (auto& t : tote) t->leser.join();
    tote.clear();
    lock.lock();
    if (beenden_) break;
    auto rast = std::chrono::milliseconds(ersteRast);
    while (wiederverbinden_) {
      if (cv_.wait_for(lock, rast, [&] { return beenden_ || !gewollt_ || leitung_ != nullptr; })) break;
      lock.unlock();
      auto r = verbinde();
      if (!r) log_->infof("reconnect failed: {}", r.error().message);
      lock.lock();
      if (r) break;
      rast = std::min<std::chrono::milliseconds>(rast * 2, laengsteRast);
    }
    wiederverbinden_ = false;
  }
  auto tote = std::move(tote_);
  lock.unlock();
  for (auto& t : tote) t->leser.join();
}

}  // namespace wa::intern
