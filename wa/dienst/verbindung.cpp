#include "wa/dienst/verbindung.h"

#include <poll.h>

#include <iostream>

#include "wa/dienst/rahmen.h"

namespace wa::dienst {

Verbindung::Verbindung(asio::ip::tcp::socket socket, Empfaenger& empfaenger, std::uint64_t nummer)
    : socket_(std::move(socket)),
      empfaenger_(empfaenger),
      nummer_(nummer),
      qrUhr_(socket_.get_executor()) {}

void Verbindung::starte() { leseKopf(); }

void Verbindung::warne(const std::string& text) const {
  std::cerr << "wa-dienst: Verbindung " << nummer_ << ": " << text << '\n';
}

void Verbindung::leseKopf() {
  asio::async_read(socket_, asio::buffer(kopf_),
                   [selbst = shared_from_this()](boost::system::error_code fehler,
                                                 std::size_t gelesen) {
                     if (selbst->geschlossen_) return;
                     if (fehler) {
                       // A peer that leaves between frames is no fault.
                       if (fehler != asio::error::eof || gelesen > 0) {
                         selbst->warne("Verbindung beendet: " + fehler.message());
                       }
                       selbst->schliesse();
                       return;
                     }
                     auto laenge = rahmenLaenge(selbst->kopf_);
                     if (laenge > maxRahmen) {
                       selbst->warne("Rahmen zu groß (" + std::to_string(laenge) + " Bytes)");
                       selbst->schliesse();
                       return;
                     }
                     selbst->leseInhalt(laenge);
                   });
}

void Verbindung::leseInhalt(std::uint32_t laenge) {
  inhalt_.assign(laenge, '\0');
  asio::async_read(
      socket_, asio::buffer(inhalt_),
      [selbst = shared_from_this()](boost::system::error_code fehler, std::size_t) {
        if (selbst->geschlossen_) return;
        if (fehler) {
          selbst->warne("Verbindung mitten im Rahmen beendet: " + fehler.message());
          selbst->schliesse();
          return;
        }
        proto::ClientFrame rahmen;
        if (!rahmen.ParseFromString(selbst->inhalt_)) {
          selbst->warne("unlesbarer Rahmen");
          selbst->schliesse();
          return;
        }
        selbst->inhalt_.clear();
        if (rahmen.body_case() == proto::ClientFrame::BODY_NOT_SET) {
          selbst->warne("Rahmen ohne bekannten Inhalt");
          selbst->schliesse();
          return;
        }
        if (!selbst->schliesst_) selbst->empfaenger_.empfange(*selbst, rahmen);
        if (!selbst->geschlossen_) selbst->leseKopf();
      });
}

void Verbindung::sende(const proto::ServerFrame& rahmen) {
  if (!offen()) return;
  ausgang_.push_back(verpacke(rahmen));
  if (!schreibt_) schreibeNaechsten();
}

void Verbindung::schreibeNaechsten() {
  if (geschlossen_) return;
  if (ausgang_.empty()) {
    schreibt_ = false;
    if (schliesst_) schliesse();
    return;
  }
  schreibt_ = true;
  asio::async_write(socket_, asio::buffer(ausgang_.front()),
                    [selbst = shared_from_this()](boost::system::error_code fehler, std::size_t) {
                      if (selbst->geschlossen_) return;
                      if (fehler) {
                        selbst->schliesse();
                        return;
                      }
                      selbst->ausgang_.pop_front();
                      selbst->schreibeNaechsten();
                    });
}

void Verbindung::schliesseNachSenden() {
  if (geschlossen_ || schliesst_) return;
  schliesst_ = true;
  qrUhr_.cancel();
  for (auto& uhr : uhren_) uhr.cancel();
  if (!schreibt_) schliesse();
}

void Verbindung::schliesse() {
  if (geschlossen_) return;
  geschlossen_ = true;
  qrUhr_.cancel();
  for (auto& uhr : uhren_) uhr.cancel();
  boost::system::error_code ignoriert;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignoriert);
  socket_.close(ignoriert);
  asio::post(socket_.get_executor(),
             [selbst = shared_from_this()] { selbst->empfaenger_.geschlossen(*selbst); });
}

bool Verbindung::lebt() {
  if (!offen()) return false;
  pollfd ziel{socket_.native_handle(), POLLRDHUP, 0};
  if (poll(&ziel, 1, 0) > 0 && (ziel.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    schliesse();
    return false;
  }
  return true;
}

void Verbindung::spaeter(std::chrono::milliseconds dauer, std::function<void()> aufgabe) {
  if (!offen()) return;
  auto uhr = uhren_.emplace(uhren_.end(), socket_.get_executor(), dauer);
  uhr->async_wait([selbst = shared_from_this(), uhr, aufgabe = std::move(aufgabe)](
                      boost::system::error_code fehler) {
    if (!fehler && selbst->offen()) aufgabe();
    selbst->uhren_.erase(uhr);
  });
}

}  // namespace wa::dienst
