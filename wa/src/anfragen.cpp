// The client's requests that wait for their answer: logout, group information and send, each
// numbered, written under the connection's write lock and answered until the context's
// deadline; and the answer frames that complete them. The class and its locks: klient.h.
#include "klient.h"

namespace wa::intern {

Result<void> KlientImpl::logout(const Context& ctx) {
  proto::ClientFrame rahmen;
  rahmen.mutable_logout();
  auto antwort = frage(ctx, std::move(rahmen), Art::Abmelden);
  if (!antwort) return std::unexpected(antwort.error());
  if (antwort->has_error()) return fail(antwort->error());
  return {};
}

Result<GroupInfo> KlientImpl::getGroupInfo(const Context& ctx, const Jid& group) {
  if (group.isEmpty()) return fail("no group JID");
  proto::ClientFrame rahmen;
  rahmen.mutable_groupinfo()->set_jid(group.toString());
  auto antwort = frage(ctx, std::move(rahmen), Art::Gruppe);
  if (!antwort) return std::unexpected(antwort.error());
  if (antwort->has_error()) return fail(antwort->error());
  return GroupInfo{group, antwort->subject()};
}

Result<SendResponse> KlientImpl::sendMessage(const Context& ctx, const Jid& to, const proto::Message& message) {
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

// Sends a request and waits for its answer until the context's deadline.
Result<proto::Response> KlientImpl::frage(const Context& ctx, proto::ClientFrame rahmen, Art art) {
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

bool KlientImpl::antwort(Leitung& l, const proto::ServerFrame& f) {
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

}  // namespace wa::intern
