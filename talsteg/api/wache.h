// The guard in front of every route: host, origin and bearer-token test (`erlaubt`), then the
// method test. Holds no changing state, so any handler thread may call it without a lock.
#pragma once

#include <string>
#include <string_view>

#include "talsteg/api/anfrage.h"
#include "talsteg/api/server.h"

namespace talsteg {

// True only for a request with Host exactly `host`, no Origin field that is not empty, and an
// Authorization value "Bearer " followed by exactly the token.
bool erlaubt(const Anfrage& anfrage, std::string_view host, std::string_view token);

// The handler wrapped in the guard: 403 "schluessel" when `erlaubt` says no, 405 "methode"
// when the method is not exactly `methode`, else the handler's reply. A refusal asks the server
// to close the connection without reading the body (Antwort::schliessen). The two strings must
// outlive the returned handler.
Handler bewacht(const std::string& host, const std::string& token, std::string methode,
                Handler handler);

}  // namespace talsteg
