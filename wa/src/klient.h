// The client as one class whose parts live in files of their own: client.cpp (the API and the
// life cycle), verbindung.cpp (connecting, the reader thread, loss and reconnect), anfragen.cpp
// (requests that wait for their answer until a deadline), empfang.cpp (what each frame of the
// service means) and zustellung.cpp (events to the handler, acknowledgements). Internal.
//
// One connection at a time to the service, a reader thread per connection, a watcher thread
// that reconnects after a drop and joins finished readers, and the event pool.
//
// Delivery: the service numbers every message and history frame and keeps it until the client
// acknowledges that number. The client acknowledges after the handler returned true, each item
// on its own; a repeat of an item still queued or in the handler is dropped.
//
// Locks: mu_ guards the connection state and the numbers in hand; verbindeMu_ lets one
// connection attempt run at a time. Order: verbindeMu_ → mu_ → (device, event queue, QR
// channel, a connection's offenMu); a connection's schreibMu is taken with no other lock held.
// No lock is held while a thread is joined.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geraet.h"
#include "qrkanal.h"
#include "rahmen.h"
#include "verteiler.h"
#include "wa/client.h"

namespace wa::intern {

inline constexpr auto verbindeFrist = std::chrono::seconds(15);
inline constexpr auto ersteRast = std::chrono::milliseconds(200);
inline constexpr auto laengsteRast = std::chrono::seconds(5);
inline constexpr std::size_t zustellFaeden = 3;

// What a waiting request asked for.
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

class KlientImpl final : public Client {
 public:
  KlientImpl(std::shared_ptr<Device> geraet, std::shared_ptr<Logger> log);
  ~KlientImpl() override;

  std::shared_ptr<Device> store() const override { return geraet_; }
  void setEventHandler(EventHandler handler) override;
  Result<void> connect() override;
  void disconnect() override;
  bool isConnected() const override;
  bool isLoggedIn() const override;
  Result<std::shared_ptr<QrChannel>> getQRChannel(const Context& ctx) override;
  Result<void> logout(const Context& ctx) override;
  Result<GroupInfo> getGroupInfo(const Context& ctx, const Jid& group) override;
  Result<SendResponse> sendMessage(const Context& ctx, const Jid& to, const proto::Message& message) override;
  Result<std::string> download(const Context& ctx, const proto::AudioMessage& audio,
                               std::uint64_t maxSize) override;
  using Client::download;
  Result<events::Message> parseWebMessage(const Jid& chat, const proto::WebMessageInfo& info) override;

 private:
  using Uhr = std::chrono::steady_clock;

  // --- zustellung.cpp: events to the handler and acknowledgements
  void zustellen(const Event& e, std::uint64_t quittung);
  void gib(Event e, std::uint64_t quittung = 0);
  void quittiere(std::uint64_t quittung);

  // --- verbindung.cpp: connecting, reading, loss and reconnect
  Result<void> verbinde();
  void lies(std::shared_ptr<Leitung> l);
  void verloren(const std::shared_ptr<Leitung>& l);
  void wache();

  // --- empfang.cpp: the meaning of each frame
  void speichereKonto(const proto::Connected& c);
  void loescheGeraet();
  std::string sitzungsEnde(const proto::ServerFrame& f, bool beimVerbinden);
  bool verarbeite(Leitung& l, const proto::ServerFrame& f);
  bool gekoppelt(const proto::PairSuccess& p);
  void nachricht(const proto::MessageEvent& m, std::uint64_t quittung);

  // --- anfragen.cpp: requests and their answers
  bool antwort(Leitung& l, const proto::ServerFrame& f);
  Result<proto::Response> frage(const Context& ctx, proto::ClientFrame rahmen, Art art);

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

}  // namespace wa::intern
