// Selbst: the note channel through the account's chat with its own number. Holds the notes
// that arrived in this run (a ring of the newest 200), the run id and the ids of the bridge's
// own replies. Owned by the bridge for the life of the process; any thread may call it, every
// method takes `mu_` once and calls nothing else while holding it (checked by clang).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gemeinsam/json.h"
#include "gemeinsam/mutex.h"

namespace talsteg {

// One note of the self-chat. Plain value.
struct SelbstNachricht {
  std::int64_t seq = 0;  // its place in this run, from 1
  std::string id;
  std::int64_t zeit = 0;  // Unix milliseconds
  std::string text;
  bool weitergeleitet = false;
  std::string art;  // kind word; '' for plain text

  bool operator==(const SelbstNachricht&) const = default;
};

// {"seq","id","zeit","text","weitergeleitet","art"}; "art" is left out when empty.
gemeinsam::Json alsJson(const SelbstNachricht& nachricht);
// A JSON array; no notes give [].
gemeinsam::Json alsJson(const std::vector<SelbstNachricht>& nachrichten);

// What `neue` hands out: the notes after the cursor, the next cursor and the run id.
struct SelbstSeite {
  std::vector<SelbstNachricht> nachrichten;
  std::int64_t letzte = 0;
  std::string lauf;
};

class Selbst {
 public:
  using Uhr = std::chrono::steady_clock;
  static constexpr std::size_t kPlaetze = 200;      // notes kept
  static constexpr std::size_t kSeite = 50;         // notes per answer
  static constexpr auto kGesendetFrist = std::chrono::minutes(30);

  // REQUIRES: lauf is the run id (16 lower-case hex digits); see neuesSelbst.
  explicit Selbst(std::string lauf);

  // Appends a note with the next sequence number (its own seq is ignored); false when the id
  // is one of the bridge's own replies or a note already in the list (a note delivered again
  // after its acknowledgement was lost). The oldest notes beyond 200 are dropped.
  bool merke(SelbstNachricht nachricht) SCHLIESST_AUS(mu_);

  // The notes with seq > nach, oldest first, at most 50; the next cursor is the counter when
  // all fit, else the seq of the last note handed out.
  SelbstSeite neue(std::int64_t nach) SCHLIESST_AUS(mu_);

  // Remembers the id of a reply the bridge sent, and forgets ids older than 30 minutes.
  void gesendetMerken(std::string_view id) SCHLIESST_AUS(mu_);
  // The clock given (tests).
  void gesendetMerken(std::string_view id, Uhr::time_point jetzt) SCHLIESST_AUS(mu_);

  const std::string& lauf() const { return lauf_; }

 private:
  gemeinsam::Mutex mu_;
  const std::string lauf_;
  std::int64_t seq_ BEWACHT_VON(mu_) = 0;
  // Ring of the newest notes: `anzahl_` entries ending just before `naechster_`.
  std::array<SelbstNachricht, kPlaetze> ring_ BEWACHT_VON(mu_);
  std::size_t naechster_ BEWACHT_VON(mu_) = 0;
  std::size_t anzahl_ BEWACHT_VON(mu_) = 0;
  std::unordered_map<std::string, Uhr::time_point> gesendet_ BEWACHT_VON(mu_);
};

// A new channel with a fresh run id: 8 bytes of the cryptographically secure random source
// as 16 lower-case hex digits. Fails only when that source fails.
std::expected<std::unique_ptr<Selbst>, std::string> neuesSelbst();

}  // namespace talsteg
