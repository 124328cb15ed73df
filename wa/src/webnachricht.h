// Turns a stored message record of a history payload into a message event. Internal; a pure
// function, any thread.
#pragma once

#include <optional>

#include "wa/events.h"

namespace wa::intern {

// `eigene` is the device's own JID (sender of its own messages without a participant).
Result<events::Message> webNachricht(const Jid& chat, const proto::WebMessageInfo& info, const std::optional<Jid>& eigene);

}  // namespace wa::intern
