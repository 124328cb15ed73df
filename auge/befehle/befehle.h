// The seven commands of `auge`. Each takes the request object and returns the result object
// ({"ok":true,...} or {"ok":false,"fehler":...}) without "id". Called on the command thread.
// A command may throw on an unexpected failure; the dispatcher answers that with "intern".
#pragma once

#include "auge/kontext.h"
#include "gemeinsam/json.h"

namespace auge {

using gemeinsam::Json;

Json status(Kontext& kontext, const Json& anfrage);
Json anfragen(Kontext& kontext, const Json& anfrage);
Json fenster(Kontext& kontext, const Json& anfrage);
Json foto(Kontext& kontext, const Json& anfrage);
Json baum(Kontext& kontext, const Json& anfrage);
Json aktion(Kontext& kontext, const Json& anfrage);
Json taste(Kontext& kontext, const Json& anfrage);

// True when secure keyboard input is on or the focused control is a password field.
bool sichereEingabe(Kontext& kontext);

}  // namespace auge
