// The dispatcher: every event of the client library, on the library's delivering thread. Its
// answer tells the library whether a message or history payload is kept (and may be
// acknowledged to the service).
#include <string>
#include <type_traits>

#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

namespace {
template <class... F>
struct Faelle : F... {
  using F::operator()...;
};
template <class... F>
Faelle(F...) -> Faelle<F...>;
}  // namespace

bool Bruecke::ereignis(const wa::Event& ereignis) {
  namespace ev = wa::events;
  bool behalten = true;
  std::visit(
      Faelle{
          [this](const ev::TemporaryBan& sperre) {
            verbindung.gesperrt(sperre.toString(), sperre.expire.count() > 0
                                                       ? gemeinsam::inMillis(sperre.expire)
                                                       : 0);
          },
          [this](const ev::PushNameSetting&) { kontoMerken(); },
          [this](const ev::Disconnected&) { verbindung.getrennt(); },
          [this, &behalten](const ev::HistorySync& verlaufEreignis) {
            behalten = verlauf(verlaufEreignis);
          },
          [this](const ev::LoggedOut&) {
            // In a task of its own, so the delivering thread returns at once; the process
            // ends after the erasure.
            loeschungen.starte([this] { allesLoeschen(false, "am-handy-getrennt"); });
          },
          [this](const ev::ConnectFailure& abgelehnt) {
            if (abgelehnt.reason != 401 && abgelehnt.reason != 402) {
              setze("fehler", "verbindung-" + std::to_string(abgelehnt.reason));
            }
          },
          [this, &behalten](const ev::Message& nachricht) {
            const Aufnahme aufnahme = speichereNachricht(nachricht, "");
            behalten = aufnahme != Aufnahme::nochmal;
            // A message not kept comes again; its note is taken then, and only once.
            if (aufnahme == Aufnahme::gespeichert) selbstMerken(nachricht);
          },
          [this](const ev::Connected&) {
            kontoMerken();
            setze("verbunden", "");
          },
          [this](const ev::ClientOutdated&) { setze("veraltet", ""); },
          [this](const ev::StreamReplaced&) { setze("ersetzt", ""); },
          [this](const ev::PairSuccess&) { setze("verbindet", ""); },
      },
      ereignis);
  return behalten;
}

}  // namespace talsteg
