// The control protocol of wa-dienst: one JSON request per input line, one reply line per
// request with the request's "id" echoed. Turns a line into a command, hands it to the
// service and writes the reply. Pure apart from the executor it is given; any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "wa/dienst/befehle.h"

namespace wa::dienst {

// Runs one command; returns the reply's fields beside "ok" or a failure.
using Ausfuehrer = std::function<std::expected<Json, Fehler>(const Befehl&)>;

// The reply line (without newline) for one input line.
std::string bearbeiteZeile(std::string_view zeile, const Ausfuehrer& ausfuehren);

// The reply object: {"id":..,"ok":true,...fields} or {"id":..,"ok":false,"fehler","text"};
// "id" only when the request gave one.
Json antwort(const Json* id, const std::expected<Json, Fehler>& ergebnis);

}  // namespace wa::dienst
