// One request line to one reply line: parsing, dispatch, the envelope with the echoed "id",
// and the serialisation of `schreibe` with its fixed fallback. Called on the command thread.
#pragma once

#include <string>
#include <string_view>

#include "auge/kontext.h"
#include "gemeinsam/json.h"

namespace auge {

using gemeinsam::Json;

// The fixed reply written when a reply cannot be serialised.
inline constexpr std::string_view internText = R"({"ok":false,"fehler":"intern"})";

// Deeper JSON than this is treated as unreadable, so that no recursive step on the value
// (copying it into the reply, writing it) can exhaust the stack.
inline constexpr int maxTiefe = 256;

// Handles one line (without its line feed) and returns the reply text (without line feed).
std::string bearbeiteZeile(Kontext& kontext, std::string_view zeile);

// Runs the command named by "befehl" of a parsed request object; the result without "id".
Json fuehreBefehlAus(Kontext& kontext, const Json& anfrage);

// The compact text of a reply, or `internText` when it cannot be written.
std::string antwortText(const Json& antwort);

}  // namespace auge
