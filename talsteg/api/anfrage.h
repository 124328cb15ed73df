// One HTTP request as the handlers see it, and the reply they return. The server (server.h)
// builds an Anfrage per request on the connection's thread; handlers run on that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gemeinsam/json.h"

namespace talsteg {

struct Anfrage {
  std::string methode;  // as sent, e.g. "GET"
  std::string pfad;     // the path without the query
  // Query parameters in order, percent-decoded the standard way ("+" is a blank); repeats kept.
  std::vector<std::pair<std::string, std::string>> parameter;
  // Header fields in order, names as sent; look-ups ignore letter case.
  std::vector<std::pair<std::string, std::string>> koepfe;
  // Reads at most `hoechstens` bytes of the body, on first use only (later calls return the
  // same bytes). Bytes beyond are not read. Set by the server.
  std::function<std::expected<std::string, std::string>(std::size_t hoechstens)> leseKoerper;
};

struct Antwort {
  int status = 200;
  std::string koerper;  // one JSON value and a newline
  // The connection ends after this reply, and the part of the body the handler did not read is
  // not waited for (a refused request).
  bool schliessen = false;
};

// The first value of a query parameter; none when absent.
std::optional<std::string_view> parameter(const Anfrage& anfrage, std::string_view name);

// The first value of a header field (name compared without regard to case); none when absent.
std::optional<std::string_view> kopf(const Anfrage& anfrage, std::string_view name);

// Equal up to the case of the ASCII letters (header names, the keys of a JSON body).
bool gleichOhneFall(std::string_view a, std::string_view b);

// A reply with this status and the value as JSON followed by a newline. The server adds the
// headers every reply carries (JSON content type, Cache-Control: no-store).
Antwort antworte(int status, const gemeinsam::Json& wert);

// The error envelope {"code","ok":false,"text"}.
Antwort fehler(int status, std::string_view code, std::string_view text);

// `zahl`: the first value of the parameter as a decimal integer (optional sign, digits only);
// the default when absent, malformed or below 1; at most `hoechstens`.
std::int64_t zahl(const Anfrage& anfrage, std::string_view name, std::int64_t standard,
                  std::int64_t hoechstens);

// A signed 64-bit decimal parameter (optional sign, digits only); 0 when absent or malformed,
// the nearest bound when out of range. Used for "vor" and "nach".
std::int64_t zahl64(const Anfrage& anfrage, std::string_view name);

// One field of a request body for leseJSON: the name (matched without regard to case) and
// where its value goes. A JSON null leaves the target unchanged; a value of another type is an
// error.
struct JsonFeld {
  std::string_view name;
  std::string* text = nullptr;
};

// `leseJSON`: the Content-Type must begin with "application/json" (byte for byte), else the
// error "JSON erforderlich" without reading the body; then the first JSON value within the
// first 65536 bytes of the body is decoded into the fields; data after it is ignored; unknown
// keys are ignored. The first value must be an object or null. Errors carry the decoder's text.
std::optional<std::string> leseJSON(Anfrage& anfrage, std::initializer_list<JsonFeld> felder);

// The first JSON value of the body, with the same content-type and size rules as leseJSON.
std::expected<gemeinsam::Json, std::string> leseJSONWert(Anfrage& anfrage);

}  // namespace talsteg
