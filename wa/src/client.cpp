// The client: one connection at a time to the service, a reader thread per connection, a
// watcher thread that reconnects after a drop and joins finished readers, and the event pool.
//
// Delivery: the service numbers every message and history frame and keeps it until the client
// acknowledges that number. The client acknowledges after the handler returned true, each item
// on its own; a repeat of an item still queued or in the handler is dropped.
//
// Locks: mu_ guards the connection state and the numbers in hand; verbindeMu_ lets one
// connection attempt run at a time. Order: verbindeMu_ → mu_ → (device, event queue, QR
// channel, a connection's offenMu); a connection's schreibMu is taken with no other lock held.
// No lock is held while a thread is joined.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <fmt/format.h>

#include "geraet.h"
#include "herunterladen.h"
#include "qrkanal.h"
#include "rahmen.h"
#include "verteiler.h"
#include "webnachricht.h"
#include "wa/client.h"
#include "wa/media.h"
#include "wa/props.h"

namespace wa {

namespace {

using namespace intern;
using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto verbindeFrist = 15s;
constexpr auto ersteRast = 200ms;
constexpr auto laengsteRast = 5s;
constexpr std::size_t zustellFaeden = 3;

enum class Art { Senden, Gruppe, Abmelden };

struct Offen {
  std::promise<Result<proto::Response>> zusage;
  Art art = Art::Senden;
};

// One established connection.
struct Leitung {
  Fd fd;
  std::thread leser;
  std::mutex schreibMu;
  std::mutex offenMu;
  std::map<std::uint64_t, Offen> offen;  // under offenMu
  bool zu = false;                        // under offenMu: takes no more requests
  std::atomic<bool> endgueltig{false};    // the service ended the session: no reconnect, no Disconnected
  std::atomic<bool> beabsichtigt{false};  // closed by disconnect()
  std::atomic<bool> angemeldet{false};
  bool kopplung = false;  // opened by an unlinked device (pairing)
  // The answer to a successful logout, handed over only after the connection is torn down,
  // so that the caller sees the client disconnected and the device deleted.
  std::optional<std::pair<std::promise<Result<proto::Response>>, proto::Response>> abschied;

  // Removes a waiting request; false when its answer came first.
  bool entferne(std::uint64_t nr) {
    std::lock_guard lock(offenMu);
    return offen.erase(nr) > 0;
  }
};

std::vector<Kontakt> kontakteAus(const google::protobuf::RepeatedPtrField<proto::Contact>& liste,
                                 const std::shared_ptr<Logger>& log) {
  std::vector<Kontakt> aus;
  for (const auto& k : liste) {
    auto jid = parseJid(k.jid());
    if (!jid) {
      log->warnf("ignoring contact with invalid JID: {}", jid.error().message);
      continue;
    }
    aus.push_back(Kontakt{*jid, ContactInfo{true, k.fullname(), k.firstname(), k.businessname(), k.pushname()}});
  }
  return aus;
}

std::vector<Zuordnung> zuordnungenAus(const google::protobuf::RepeatedPtrField<proto::LidMapping>& liste,
                                      const std::shared_ptr<Logger>& log) {
  std::vector<Zuordnung> aus;
  for (const auto& z : liste) {
    auto lid = parseJid(z.lid());
    auto pn = parseJid(z.pn());
    if (!lid || !pn) {
      log->warnf("ignoring lid mapping {:?} -> {:?}: invalid JID", z.lid(), z.pn());
      continue;
    }
    aus.push_back(Zuordnung{*lid, *pn});
  }
  return aus;
}

Jid jidOderLeer(const std::string& text) {
  if (text.empty()) return Jid{};
  auto j = parseJid(text);
  return j ? *j : Jid{};
}

class KlientImpl final : public Client {
 public:
  KlientImpl(std::shared_ptr<Device> geraet, std::shared_ptr<Logger> log)
      : geraet_(std::move(geraet)),
        intern_(std::dynamic_pointer_cast<Geraet>(geraet_)),
        log_(log ? std::move(log) : noopLogger()),
        verteiler_(zustellFaeden, [this](const Event& e, std::uint64_t quittung) { zustellen(e, quittung); }) {
    waechter_ = std::thread([this] { wache(); });
  }

  ~KlientImpl() override {
    disconnect();
    {
      std::lock_guard lock(mu_);
      beenden_ = true;
    }
    cv_.notify_all();
    waechter_.join();
  }

  std::shared_ptr<Device> store() const override { return geraet_; }

  void setEventHandler(EventHandler handler) override {
    std::lock_guard lock(handlerMu_);
    handler_ = std::make_shared<EventHandler>(std::move(handler));
  }

  Result<void> connect() override {
    {
      std::lock_guard lock(mu_);
      if (beenden_) return fail("client is closed");
      gewollt_ = true;
    }
    return verbinde();
  }

  void disconnect() override {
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

  bool isConnected() const override {
    std::lock_guard lock(mu_);
    return leitung_ != nullptr;
  }

  bool isLoggedIn() const override {
    std::lock_guard lock(mu_);
    return leitung_ && leitung_->angemeldet;
  }

  Result<std::shared_ptr<QrChannel>> getQRChannel(const Context& ctx) override {
    if (ctx.expired()) return fail("context deadline exceeded");
    std::lock_guard lock(mu_);
    if (leitung_) return fail("QR channel must be requested before connecting: client is already connected");
    if (geraet_ && geraet_->id()) return fail("QR channel is only for unlinked devices: device is already linked");
    if (qr_) qr_->schliesse();
    qr_ = std::make_shared<QrKanal>();
    return std::shared_ptr<QrChannel>(qr_);
  }

  Result<void> logout(const Context& ctx) override {
    proto::ClientFrame rahmen;
    rahmen.mutable_logout();
    auto antwort = frage(ctx, std::move(rahmen), Art::Abmelden);
    if (!antwort) return std::unexpected(antwort.error());
    if (antwort->has_error()) return fail(antwort->error());
    return {};
  }

  Result<GroupInfo> getGroupInfo(const Context& ctx, const Jid& group) override {
    if (group.isEmpty()) return fail("no group JID");
    proto::ClientFrame rahmen;
    rahmen.mutable_groupinfo()->set_jid(group.toString());
    auto antwort = frage(ctx, std::move(rahmen), Art::Gruppe);
    if (!antwort) return std::unexpected(antwort.error());
    if (antwort->has_error()) return fail(antwort->error());
    return GroupInfo{group, antwort->subject()};
  }

  Result<SendResponse> sendMessage(const Context& ctx, const Jid& to, const proto::Message& message) override {
    if (to.isEmpty()) return fail("no recipient JID");
    proto::ClientFrame rahmen;
    rahmen.mutable_send()->set_to(to.toString());
    *rahmen.mutable_send()->mutable_message() = message;
    auto antwort = frage(ctx, std::move(rahmen), Art::Senden);
    if (!antwort) return std::unexpected(antwort.error());
    if (antwort->has_error()) return fail(antwort->error());
    if (antwort->id().empty()) return fail("the service assigned no message id");
    return SendResponse{antwort->id(),
                        std::chrono::system_clock::time_point(std::chrono::milliseconds(antwort->timestampms()))};
  }

  Result<std::string> download(const Context& ctx, const proto::AudioMessage& audio,
                               std::uint64_t maxSize) override {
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

  using Client::download;

  Result<events::Message> parseWebMessage(const Jid& chat, const proto::WebMessageInfo& info) override {
    return webNachricht(chat, info, geraet_ ? geraet_->id() : std::nullopt);
  }

 private:
  void zustellen(const Event& e, std::uint64_t quittung) {
    std::shared_ptr<EventHandler> h;
    {
      std::lock_guard lock(handlerMu_);
      h = handler_;
    }
    bool behalten = true;  // without a handler nobody wants the event
    if (h && *h) {
      try {
        behalten = (*h)(e);
      } catch (const std::exception& ex) {
        log_->errorf("event handler failed: {}", ex.what());
        behalten = false;
      } catch (...) {
        log_->errorf("event handler failed");
        behalten = false;
      }
    }
    if (quittung == 0) return;
    {
      std::lock_guard lock(mu_);
      inHand_.erase(quittung);
    }
    if (behalten) quittiere(quittung);
  }

  // Queues an event; `quittung` is its delivery number (0: none). A repeat of an item that is
  // still queued or in the handler is dropped: its first copy will be acknowledged.
  void gib(Event e, std::uint64_t quittung = 0) {
    std::lock_guard lock(mu_);
    if (quittung != 0 && !inHand_.insert(quittung).second) return;
    verteiler_.gib(std::move(e), quittung);
  }

  // Tells the service that the item is kept. Without a logged-in connection the
  // acknowledgement is lost and the item comes again, which the application must bear anyway.
  void quittiere(std::uint64_t quittung) {
    std::shared_ptr<Leitung> l;
    {
      std::lock_guard lock(mu_);
      l = leitung_;
    }
    if (!l || !l->angemeldet) return;
    proto::ClientFrame rahmen;
    rahmen.mutable_ack()->add_deliveryids(quittung);
    std::lock_guard lock(l->schreibMu);
    if (auto r = schreibeRahmen(l->fd.get(), rahmen); !r) l->fd.beende();  // the reader handles the loss
  }

  // One connection attempt: TCP, Hello, the service's first answer.
  Result<void> verbinde() {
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

  void speichereKonto(const proto::Connected& c) {
    if (!c.mediahost().empty()) {
      std::lock_guard lock(mu_);
      medienAdresse_ = c.mediahost();
    }
    auto r = intern_->kontoStand(c.pushname(), jidOderLeer(c.lid()), kontakteAus(c.contacts(), log_),
                                 zuordnungenAus(c.lidmappings(), log_));
    if (!r) log_->errorf("cannot store the account state: {}", r.error().message);
  }

  void loescheGeraet() {
    if (auto r = geraet_->deleteDevice(Context::background()); !r)
      log_->errorf("cannot delete the device from the store: {}", r.error().message);
  }

  // The service ended the session for good (refusal, ban, logout, ...): no reconnect. Delivers
  // the events and returns the text for connect().
  std::string sitzungsEnde(const proto::ServerFrame& f, bool beimVerbinden) {
    std::vector<Event> ereignisse;
    std::string text;
    std::optional<QrItem> qrPosten;
    switch (f.body_case()) {
      case proto::ServerFrame::kConnectFailure: {
        int grund = f.connectfailure().reason();
        text = fmt::format("connection refused by service: {}", grund);
        ereignisse.push_back(events::ConnectFailure{grund});
        if (grund == 401) {
          loescheGeraet();
          ereignisse.push_back(events::LoggedOut{true, 401});
        } else if (grund == 402) {
          ereignisse.push_back(events::TemporaryBan{402, {}});
        }
        qrPosten = QrItem{"error", Error{text}, "", {}};
        break;
      }
      case proto::ServerFrame::kClientOutdated:
        text = "client outdated: the service refuses this client version";
        ereignisse.push_back(events::ClientOutdated{});
        qrPosten = QrItem{"err-client-outdated", std::nullopt, "", {}};
        break;
      case proto::ServerFrame::kLoggedOut:
        text = "logged out: the service no longer knows this device";
        loescheGeraet();
        ereignisse.push_back(events::LoggedOut{beimVerbinden || f.loggedout().onconnect(), f.loggedout().reason()});
        break;
      case proto::ServerFrame::kTemporaryBan: {
        events::TemporaryBan ban{f.temporaryban().code(), std::chrono::milliseconds(f.temporaryban().expirems())};
        text = fmt::format("temporarily banned: {}", ban.toString());
        ereignisse.push_back(ban);
        break;
      }
      case proto::ServerFrame::kStreamReplaced:
        text = "stream replaced: another connection of this device took over";
        ereignisse.push_back(events::StreamReplaced{});
        break;
      default:
        break;
    }
    std::shared_ptr<QrKanal> qr;
    {
      std::lock_guard lock(mu_);
      gewollt_ = false;
      wiederverbinden_ = false;
      qr = std::move(qr_);
      qr_.reset();
      for (auto& e : ereignisse) verteiler_.gib(std::move(e));
    }
    if (qr) {
      if (qrPosten) qr->gib(*qrPosten);
      qr->schliesse();
    }
    log_->warnf("{}", text);
    return text;
  }

  // The reader thread of one connection.
  void lies(std::shared_ptr<Leitung> l) {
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

  // Handles one frame of a running connection; false when the connection ends with it.
  bool verarbeite(Leitung& l, const proto::ServerFrame& f) {
    switch (f.body_case()) {
      case proto::ServerFrame::kResponse: return antwort(l, f);
      case proto::ServerFrame::kConnected:
        if (!geraet_->id()) {
          log_->warnf("the service logged in a device that is not linked");
          return false;
        }
        speichereKonto(f.connected());
        if (!l.angemeldet.exchange(true)) gib(events::Connected{});
        return true;
      case proto::ServerFrame::kPairSuccess: return gekoppelt(f.pairsuccess());
      case proto::ServerFrame::kQrCode: {
        std::lock_guard lock(mu_);
        if (qr_) qr_->gib(QrItem{"code", std::nullopt, f.qrcode().code(), std::chrono::milliseconds(f.qrcode().timeoutms())});
        return true;
      }
      case proto::ServerFrame::kQrEvent: {
        l.endgueltig = true;
        std::shared_ptr<QrKanal> qr;
        {
          std::lock_guard lock(mu_);
          qr = std::move(qr_);
          qr_.reset();
        }
        if (qr) {
          std::optional<Error> fehler;
          if (f.qrevent().has_error()) fehler = Error{f.qrevent().error()};
          qr->gib(QrItem{f.qrevent().name(), fehler, "", {}});
          qr->schliesse();
        }
        return false;
      }
      case proto::ServerFrame::kConnectFailure:
      case proto::ServerFrame::kClientOutdated:
      case proto::ServerFrame::kLoggedOut:
      case proto::ServerFrame::kTemporaryBan:
      case proto::ServerFrame::kStreamReplaced:
        l.endgueltig = true;
        sitzungsEnde(f, false);
        return false;
      case proto::ServerFrame::kMessage: nachricht(f.message(), f.deliveryid()); return true;
      case proto::ServerFrame::kHistorySync: {
        events::HistorySync e;
        if (f.historysync().has_data()) e.data = std::make_shared<const proto::HistorySync>(f.historysync().data());
        gib(std::move(e), f.deliveryid());
        return true;
      }
      case proto::ServerFrame::kContact: {
        google::protobuf::RepeatedPtrField<proto::Contact> eins;
        *eins.Add() = f.contact();
        if (auto r = intern_->kontoStand("", Jid{}, kontakteAus(eins, log_), {}); !r)
          log_->errorf("cannot store contact: {}", r.error().message);
        return true;
      }
      case proto::ServerFrame::kLidMapping: {
        google::protobuf::RepeatedPtrField<proto::LidMapping> eins;
        *eins.Add() = f.lidmapping();
        if (auto r = intern_->kontoStand("", Jid{}, {}, zuordnungenAus(eins, log_)); !r)
          log_->errorf("cannot store lid mapping: {}", r.error().message);
        return true;
      }
      case proto::ServerFrame::kPushName:
        if (auto r = intern_->setzePushName(f.pushname().name()); !r)
          log_->errorf("cannot store push name: {}", r.error().message);
        gib(events::PushNameSetting{f.pushname().name()});
        return true;
      default:
        log_->warnf("ignoring unexpected frame from the service (body {})", static_cast<int>(f.body_case()));
        return true;
    }
  }

  bool antwort(Leitung& l, const proto::ServerFrame& f) {
    Offen offen;
    {
      std::lock_guard lock(l.offenMu);
      auto it = l.offen.find(f.requestid());
      if (it == l.offen.end()) {
        log_->debugf("dropping answer {} that nobody waits for", f.requestid());
        return true;
      }
      offen = std::move(it->second);
      l.offen.erase(it);
    }
    if (offen.art == Art::Abmelden && !f.response().has_error()) {
      // The service unlinked the device and closes the connection.
      l.endgueltig = true;
      {
        std::lock_guard lock(mu_);
        gewollt_ = false;
        wiederverbinden_ = false;
      }
      loescheGeraet();
      l.abschied.emplace(std::move(offen.zusage), f.response());
      return false;
    }
    offen.zusage.set_value(f.response());
    return true;
  }

  bool gekoppelt(const proto::PairSuccess& p) {
    auto id = parseJid(p.jid());
    if (!id || id->user.empty()) {
      log_->warnf("pair success with an invalid JID {:?}", p.jid());
      return false;
    }
    auto lid = jidOderLeer(p.lid());
    if (auto r = intern_->gekoppelt(*id, lid, p.pushname()); !r)
      log_->errorf("cannot store the new device JID: {}", r.error().message);
    std::shared_ptr<QrKanal> qr;
    {
      std::lock_guard lock(mu_);
      qr = std::move(qr_);
      qr_.reset();
      verteiler_.gib(events::PairSuccess{*id, lid});
    }
    if (qr) {
      qr->gib(QrItem{"success", std::nullopt, "", {}});
      qr->schliesse();
    }
    return true;
  }

  // A message event that cannot be read is acknowledged all the same: it would never read.
  void nachricht(const proto::MessageEvent& m, std::uint64_t quittung) {
    auto chat = parseJid(m.chat());
    if (!chat) {
      log_->warnf("dropping message event with invalid chat: {}", chat.error().message);
      if (quittung != 0) quittiere(quittung);
      return;
    }
    events::Message e;
    e.info.chat = *chat;
    if (m.sender().empty()) {
      e.info.sender = *chat;
    } else if (auto sender = parseJid(m.sender())) {
      e.info.sender = *sender;
    } else {
      log_->warnf("dropping message event with invalid sender: {}", sender.error().message);
      if (quittung != 0) quittiere(quittung);
      return;
    }
    e.info.isFromMe = m.fromme();
    e.info.id = m.id();
    e.info.pushName = m.pushname();
    // Clamped: beyond this the milliseconds no longer fit the clock's nanoseconds.
    constexpr std::int64_t grenze = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::duration::max())
                                        .count();
    e.info.timestamp = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(std::clamp<std::int64_t>(m.timestampms(), -grenze, grenze)));
    e.isEdit = m.isedit();
    if (m.has_message()) e.message = std::make_shared<const proto::Message>(m.message());
    gib(std::move(e), quittung);
  }

  // The reader of `l` ended: fail its waiting requests, update the state, maybe reconnect.
  void verloren(const std::shared_ptr<Leitung>& l) {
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
  void wache() {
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

  // Sends a request and waits for its answer until the context's deadline.
  Result<proto::Response> frage(const Context& ctx, proto::ClientFrame rahmen, Art art) {
    std::shared_ptr<Leitung> l;
    {
      std::lock_guard lock(mu_);
      l = leitung_;
    }
    if (!l) return fail("not connected");
    if (!l->angemeldet) return fail("not logged in");
    if (ctx.expired()) return fail("context deadline exceeded");
    auto nr = ++naechsteAnfrage_;
    rahmen.set_requestid(nr);
    std::future<Result<proto::Response>> zukunft;
    {
      std::lock_guard lock(l->offenMu);
      if (l->zu) return fail("not connected");
      auto& offen = l->offen[nr];
      offen.art = art;
      zukunft = offen.zusage.get_future();
    }
    Result<void> geschrieben;
    {
      std::lock_guard lock(l->schreibMu);
      geschrieben = schreibeRahmen(l->fd.get(), rahmen);
    }
    if (!geschrieben) {
      l->entferne(nr);
      l->fd.beende();  // the reader notices and handles the loss
      return std::unexpected(geschrieben.error());
    }
    if (auto frist = ctx.deadline()) {
      if (zukunft.wait_until(*frist) != std::future_status::ready && l->entferne(nr))
        return fail("context deadline exceeded");
    }
    return zukunft.get();
  }

  std::shared_ptr<Device> geraet_;
  std::shared_ptr<Geraet> intern_;
  std::shared_ptr<Logger> log_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<Leitung> leitung_;
  std::vector<std::shared_ptr<Leitung>> tote_;
  std::shared_ptr<QrKanal> qr_;
  bool gewollt_ = false;
  bool wiederverbinden_ = false;
  bool beenden_ = false;
  std::set<std::uint64_t> inHand_;  // delivery numbers queued or in the handler
  std::string medienAdresse_;       // "host:port" the service announced for media; kept across drops

  std::mutex verbindeMu_;
  std::mutex handlerMu_;
  std::shared_ptr<EventHandler> handler_;
  std::atomic<std::uint64_t> naechsteAnfrage_{0};

  // Last members: their threads use everything above and stop first.
  Verteiler verteiler_;
  std::thread waechter_;
};

}  // namespace

std::unique_ptr<Client> Client::create(std::shared_ptr<Device> device, std::shared_ptr<Logger> log) {
  return std::make_unique<KlientImpl>(std::move(device), std::move(log));
}

}  // namespace wa
