// The record Chat: one row of the chats table as the HTTP API shows it, with its JSON form.
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gemeinsam/json.h"

namespace archiv {

struct Chat {
  std::string jid;
  std::string name;
  bool gruppe = false;
  std::int64_t letzte = 0;  // Unix milliseconds of the newest message seen
  std::string vorschau;     // text of the newest message, cut to 120 code points plus "…"

  bool operator==(const Chat&) const = default;
};

// {"jid","name","gruppe","letzte","vorschau"}: every key always present, in this order.
gemeinsam::Json alsJson(const Chat& chat);

// A JSON array of the chats; no chats give [].
gemeinsam::Json alsJson(const std::vector<Chat>& chats);

}  // namespace archiv
