// The client's delivery: events queued to the pool, handed to the handler, and each kept item
// acknowledged to the service on its own. The class and its locks: klient.h.
#include "klient.h"

namespace wa::intern {

void KlientImpl::zustellen(const Event& e, std::uint64_t quittung) {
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
void KlientImpl::gib(Event e, std::uint64_t quittung) {
  std::lock_guard lock(mu_);
  if (quittung != 0 && !inHand_.insert(quittung).second) return;
  verteiler_.gib(std::move(e), quittung);
}

// Tells the service that the item is kept. Without a logged-in connection the
// acknowledgement is lost and the item comes again, which the application must bear anyway.
void KlientImpl::quittiere(std::uint64_t quittung) {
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

}  // namespace wa::intern
