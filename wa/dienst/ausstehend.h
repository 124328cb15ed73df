// The items (message and history frames) the service keeps for one linked device until the
// device acknowledges them: numbered in arrival order, sent at most `fenster` at a time, and
// sent again after `wiederholung` without an acknowledgement or on the device's next
// connection, always in arrival order. Plain data owned by the device record; only the
// service's network thread uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "wa/proto/transport.pb.h"

namespace wa::dienst {

using Uhr = std::chrono::steady_clock;

// How items go out: at most `fenster` unacknowledged on one connection; an item without an
// acknowledgement for `wiederholung` is sent again. REQUIRES: fenster >= 1, wiederholung > 0.
struct ZustellTakt {
  std::size_t fenster = 256;
  std::chrono::milliseconds wiederholung{20000};
};

class Ausstehend {
 public:
  // Keeps a new item; its deliveryId is set to the next number.
  void fuegeAn(proto::ServerFrame rahmen);
  // Forgets an acknowledged item; false for a number that is not (or no longer) kept.
  bool quittiere(std::uint64_t nummer);
  // A new connection of the device: nothing is on its way any more.
  void neueVerbindung();
  // What to write now, in arrival order: items whose last sending is `wiederholung` old (only
  // `mitWiederholung`, which walks everything on its way), then unsent items while fewer than
  // `fenster` are on their way. They count as sent at `jetzt`.
  std::vector<const proto::ServerFrame*> faellig(const ZustellTakt& takt, Uhr::time_point jetzt,
                                                 bool mitWiederholung = true);
  // When the oldest item on its way is due again; none when nothing is on its way.
  std::optional<Uhr::time_point> naechsteWiederholung(const ZustellTakt& takt) const;

  std::size_t anzahl() const { return posten_.size(); }
  std::size_t unterwegs() const { return unterwegs_; }

 private:
  struct Posten {
    proto::ServerFrame rahmen;
    Uhr::time_point gesendet{};
  };

  // By number, which is arrival order. Items up to grenze_ are on their way on the current
  // connection (sent, not acknowledged); those after it were not sent on it yet.
  std::map<std::uint64_t, Posten> posten_;
  std::uint64_t letzteNummer_ = 0;
  std::uint64_t grenze_ = 0;
  std::size_t unterwegs_ = 0;
};

}  // namespace wa::dienst
