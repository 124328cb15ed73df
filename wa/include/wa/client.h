// The client: one connection of one device to the service (named by the environment variable
// WA_DIENST, "127.0.0.1:PORT"). All methods are thread-safe. Events go to the one handler on
// the library's own threads, several at once; after a dropped connection the client reconnects
// by itself with back-off unless it was disconnected or logged out. Messages and history
// payloads are acknowledged to the service one by one once the handler kept them; the service
// delivers what stays unacknowledged again, so the handler sees repeats and must bear them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "wa/context.h"
#include "wa/error.h"
#include "wa/events.h"
#include "wa/jid.h"
#include "wa/logger.h"
#include "wa/store.h"
#include "wa/proto/nachricht.pb.h"

namespace wa {

// One item of the QR channel. Event names: "code", "success", "timeout",
// "err-client-outdated", "error", and others the service may report.
struct QrItem {
  std::string event;
  std::optional<Error> error;
  std::string code;
  std::chrono::milliseconds timeout{0};
};

// The stream of QR items of one linking attempt; closed after its last item.
class QrChannel {
 public:
  virtual ~QrChannel() = default;
  // Blocks until the next item; none once the channel is closed.
  virtual std::optional<QrItem> next() = 0;
};

// The size limit of a download when the caller names none.
inline constexpr std::uint64_t maxMediaSize = 512ull << 20;

struct SendResponse {
  std::string id;
  std::chrono::system_clock::time_point timestamp;  // the server's timestamp
};

struct GroupInfo {
  Jid jid;
  std::string name;  // the subject
};

class Client {
 public:
  // The handler returns whether it kept the event. For a message or history payload, true
  // acknowledges it to the service; false (or an exception) leaves it unacknowledged, and the
  // service delivers it again after its retry interval or on the next connection. The value
  // is ignored for every other event.
  using EventHandler = std::function<bool(const Event&)>;

  static std::unique_ptr<Client> create(std::shared_ptr<Device> device, std::shared_ptr<Logger> log);
  // Disconnects and joins every thread of the client.
  virtual ~Client() = default;

  virtual std::shared_ptr<Device> store() const = 0;

  // Registers the one handler; call before connecting.
  virtual void setEventHandler(EventHandler handler) = 0;

  // Connects and, for a linked device, logs in. Blocks until the service answered.
  virtual Result<void> connect() = 0;
  // Closes the connection and stops reconnecting. Idempotent.
  virtual void disconnect() = 0;
  virtual bool isConnected() const = 0;
  virtual bool isLoggedIn() const = 0;

  // The QR channel of a linking attempt; request it before connect(). Fails when the client is
  // already connected or the device is linked.
  virtual Result<std::shared_ptr<QrChannel>> getQRChannel(const Context& ctx) = 0;

  // Asks the service to remove this device; on success the device is deleted from the store.
  virtual Result<void> logout(const Context& ctx) = 0;

  virtual Result<GroupInfo> getGroupInfo(const Context& ctx, const Jid& group) = 0;

  virtual Result<SendResponse> sendMessage(const Context& ctx, const Jid& to, const proto::Message& message) = 0;

  // Downloads, verifies (hashes and MAC) and decrypts the audio; the plain file. Only from the
  // media server the service announced at login: the message's url selects a path there and
  // nothing else, and a url naming any other scheme, host or port, or carrying characters a
  // url may not (controls, spaces, a fragment), is refused before a connection opens. A file
  // above maxSize bytes is errMediaTooLarge, found while the body streams in, so memory stays
  // near the limit. Works while disconnected once an address was announced.
  virtual Result<std::string> download(const Context& ctx, const proto::AudioMessage& audio,
                                       std::uint64_t maxSize) = 0;
  Result<std::string> download(const Context& ctx, const proto::AudioMessage& audio) {
    return download(ctx, audio, maxMediaSize);
  }

  // Turns a stored message record of a history payload into a message event of `chat`.
  virtual Result<events::Message> parseWebMessage(const Jid& chat, const proto::WebMessageInfo& info) = 0;
};

}  // namespace wa
