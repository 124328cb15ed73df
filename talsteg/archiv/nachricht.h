// The record Nachricht: one message as the HTTP API shows it and as writers hand it to the
// store, with its JSON form. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gemeinsam/json.h"

namespace archiv {

struct Nachricht {
  std::string chat;
  std::string chatName;  // read side only: the chat's name, never stored with the message
  std::string id;
  std::string absender;
  std::string absenderName;
  bool vonMir = false;
  std::int64_t zeit = 0;  // Unix milliseconds
  std::string text;
  std::string art;  // kind word, '' for plain text
  std::int64_t sekunden = 0;

  bool operator==(const Nachricht&) const = default;
};

// Keys in field order; "chatName" is left out when empty, "sekunden" when 0, "art" is
// always there.
gemeinsam::Json alsJson(const Nachricht& nachricht);

// A JSON array of the messages; no messages give [].
gemeinsam::Json alsJson(const std::vector<Nachricht>& nachrichten);

}  // namespace archiv
