// The events a client delivers to its handler. The library delivers them on its own threads,
// possibly several at once; event values are immutable once delivered.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "wa/jid.h"
#include "wa/proto/nachricht.pb.h"

namespace wa::events {

struct Connected {};

// The connection dropped; the client reconnects by itself unless disconnected or logged out.
struct Disconnected {};

struct TemporaryBan {
  int code = 0;
  std::chrono::milliseconds expire{0};  // remaining duration; 0 when the ban has none
  // English description: reason code and text and, when there is one, the duration.
  std::string toString() const;
};

// The account's push name was set or synchronised.
struct PushNameSetting {
  std::string name;
};

// The service refused the connection with a reason code (401, 402, 403, 405, 409, ...).
struct ConnectFailure {
  int reason = 0;
};

// The phone removed this device (or the service logged it out). The device is deleted from
// the store before this event is delivered.
struct LoggedOut {
  bool onConnect = false;
  int reason = 0;
};

struct MessageInfo {
  Jid chat;
  Jid sender;
  bool isFromMe = false;
  std::string id;
  std::string pushName;
  std::chrono::system_clock::time_point timestamp;
};

struct Message {
  MessageInfo info;
  std::shared_ptr<const proto::Message> message;  // null when the event carries no content
  bool isEdit = false;
};

struct HistorySync {
  std::shared_ptr<const proto::HistorySync> data;  // null when the event carries none
};

struct ClientOutdated {};

struct StreamReplaced {};

// The phone accepted the pairing; the device now has its JID.
struct PairSuccess {
  Jid id;
  Jid lid;
};

}  // namespace wa::events

namespace wa {

using Event = std::variant<events::Connected, events::Disconnected, events::TemporaryBan,
                           events::PushNameSetting, events::ConnectFailure, events::LoggedOut,
                           events::Message, events::HistorySync, events::ClientOutdated,
                           events::StreamReplaced, events::PairSuccess>;

}  // namespace wa
