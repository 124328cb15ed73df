// What the service's frames mean to the client: the account state of a login, the end of a
// session, pairing, messages, history, contacts, lid mappings and push names, each turned into
// store updates and events. The class and its locks: klient.h.
#include <algorithm>

#include <fmt/format.h>

#include "klient.h"

namespace wa::intern {

namespace {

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

}  // namespace

void KlientImpl::speichereKonto(const proto::Connected& c) {
  if (!c.mediahost().empty()) {
    std::lock_guard lock(mu_);
    medienAdresse_ = c.mediahost();
  }
  auto r = intern_->kontoStand(c.pushname(), jidOderLeer(c.lid()), kontakteAus(c.contacts(), log_),
                               zuordnungenAus(c.lidmappings(), log_));
  if (!r) log_->errorf("cannot store the account state: {}", r.error().message);
}

void KlientImpl::loescheGeraet() {
  if (auto r = geraet_->deleteDevice(Context::background()); !r)
    log_->errorf("cannot delete the device from the store: {}", r.error().message);
}

// The service ended the session for good (refusal, ban, logout, ...): no reconnect. Delivers
// the events and returns the text for connect().
std::string KlientImpl::sitzungsEnde(const proto::ServerFrame& f, bool beimVerbinden) {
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

// Handles one frame of a running connection; false when the connection ends with it.
bool KlientImpl::verarbeite(Leitung& l, const proto::ServerFrame& f) {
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

bool KlientImpl::gekoppelt(const proto::PairSuccess& p) {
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
void KlientImpl::nachricht(const proto::MessageEvent& m, std::uint64_t quittung) {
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

}  // namespace wa::intern
