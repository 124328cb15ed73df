// The client's API and life cycle: creating and ending it, connect and disconnect, the state
// queries, the QR channel and the requests that need no answer from the service (media
// download, history records). The class and its locks: klient.h.
#include <fmt/format.h>

#include "herunterladen.h"
#include "klient.h"
#include "webnachricht.h"
#include "wa/media.h"

namespace wa::intern {

KlientImpl::KlientImpl(std::shared_ptr<Device> geraet, std::shared_ptr<Logger> log)
    : geraet_(std::move(geraet)),
      intern_(std::dynamic_pointer_cast<Geraet>(geraet_)),
      log_(log ? std::move(log) : noopLogger()),
      verteiler_(zustellFaeden, [this](const Event& e, std::uint64_t quittung) { zustellen(e, quittung); }) {
  waechter_ = std::thread([this] { wache(); });
}

KlientImpl::~KlientImpl() {
  disconnect();
  {
    std::lock_guard lock(mu_);
    beenden_ = true;
  }
  cv_.notify_all();
  waechter_.join();
}

void KlientImpl::setEventHandler(EventHandler handler) {
  std::lock_guard lock(handlerMu_);
  handler_ = std::make_shared<EventHandler>(std::move(handler));
}

Result<void> KlientImpl::connect() {
  {
    std::lock_guard lock(mu_);
    if (beenden_) return fail("client is closed");
    gewollt_ = true;
  }
  return verbinde();
}

void KlientImpl::disconnect() {
  std::shared_ptr<Leitung> l;
  std::shared_ptr<QrKanal> qr;
  {
    std::lock_guard lock(mu_);
    gewollt_ = false;
    wiederverbinden_ = false;
    l = std::move(leitung_);
    leitung_.reset();
    if (l) l->beabsichtigt = true;
    qr = std::move(qr_);
    qr_.reset();
  }
  cv_.notify_all();
  if (l) {
    l->fd.beende();
    l->leser.join();
  }
  // A running attempt sees gewollt_ == false within one poll slice and gives up.
  { std::lock_guard warte(verbindeMu_); }
  if (qr) qr->schliesse();
  // Dropped items stay unacknowledged: the service delivers them again on the next connection.
  auto verworfen = verteiler_.leere();
  std::lock_guard lock(mu_);
  for (auto nummer : verworfen) inHand_.erase(nummer);
}

bool KlientImpl::isConnected() const {
  std::lock_guard lock(mu_);
  return leitung_ != nullptr;
}

bool KlientImpl::isLoggedIn() const {
  std::lock_guard lock(mu_);
  return leitung_ && leitung_->angemeldet;
}

Result<std::shared_ptr<QrChannel>> KlientImpl::getQRChannel(const Context& ctx) {
  if (ctx.expired()) return fail("context deadline exceeded");
  std::lock_guard lock(mu_);
  if (leitung_) return fail("QR channel must be requested before connecting: client is already connected");
  if (geraet_ && geraet_->id()) return fail("QR channel is only for unlinked devices: device is already linked");
  if (qr_) qr_->schliesse();
  qr_ = std::make_shared<QrKanal>();
  return std::shared_ptr<QrChannel>(qr_);
}

Result<std::string> KlientImpl::download(const Context& ctx, const proto::AudioMessage& audio,
                                         std::uint64_t maxSize) {
  if (audio.url().empty()) return fail("audio message has no url");
  if (audio.mediakey().size() != 32) return fail("audio message has no valid media key");
  if (ctx.expired()) return fail("context deadline exceeded");
  std::string adresse;
  {
    std::lock_guard lock(mu_);
    adresse = medienAdresse_;
  }
  auto pfad = medienPfad(audio.url(), adresse);
  if (!pfad) return std::unexpected(pfad.error());
  // The encrypted file is the plain bytes padded to the next 16 and a 10-byte MAC.
  const std::uint64_t dateiGrenze = maxSize / 16 * 16 + 16 + 10;
  auto datei = ladeHerunter(adresse, *pfad, dateiGrenze, ctx.deadline());
  if (!datei) return std::unexpected(datei.error());
  auto klar = decryptMedia(*datei, audio.mediakey(), audio.filesha256(), audio.fileencsha256(), MediaType::Audio);
  if (klar && klar->size() > maxSize) return fail(std::string(errMediaTooLarge));
  return klar;
}

Result<events::Message> KlientImpl::parseWebMessage(const Jid& chat, const proto::WebMessageInfo& info) {
  return webNachricht(chat, info, geraet_ ? geraet_->id() : std::nullopt);
}

}  // namespace wa::intern

namespace wa {

std::unique_ptr<Client> Client::create(std::shared_ptr<Device> device, std::shared_ptr<Logger> log) {
  return std::make_unique<intern::KlientImpl>(std::move(device), std::move(log));
}

}  // namespace wa
