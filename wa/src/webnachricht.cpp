// History message records to message events.
#include "webnachricht.h"

#include <fmt/format.h>

namespace wa::intern {

Result<events::Message> webNachricht(const Jid& chat, const proto::WebMessageInfo& info, const std::optional<Jid>& eigene) {
  if (!info.has_key()) return fail("message record has no key");
  const auto& key = info.key();
  if (key.id().empty()) return fail("message record has no id");
  // Beyond this the seconds no longer fit the clock's nanoseconds.
  constexpr std::uint64_t maxSekunden = 9'000'000'000ull;
  if (info.messagetimestamp() > maxSekunden)
    return fail(fmt::format("message timestamp {} is out of range", info.messagetimestamp()));

  events::Message m;
  m.info.chat = chat;
  m.info.isFromMe = key.fromme();
  m.info.id = key.id();
  m.info.pushName = info.pushname();
  m.info.timestamp = std::chrono::system_clock::time_point(
      std::chrono::seconds(static_cast<std::int64_t>(info.messagetimestamp())));
  if (!key.participant().empty()) {
    auto teilnehmer = parseJid(key.participant());
    if (!teilnehmer) return fail(fmt::format("message record has an invalid participant: {}", teilnehmer.error().message));
    m.info.sender = *teilnehmer;
  } else if (key.fromme()) {
    if (!eigene) return fail("own message in history, but the device has no JID");
    m.info.sender = eigene->toNonAd();
  } else {
    m.info.sender = chat;
  }
  if (info.has_message()) m.message = std::make_shared<const proto::Message>(info.message());
  return m;
}

}  // namespace wa::intern
