// Head checks and routing of the HTTP server.
#include "talsteg/api/rahmen.h"

#include <boost/beast/http/error.hpp>

#include <limits>
#include <vector>

#include "talsteg/api/pfad.h"

namespace talsteg {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

const char* const kText = "text/plain; charset=utf-8";

bool istTokenZeichen(char z) {
  if ((z >= '0' && z <= '9') || (z >= 'a' && z <= 'z') || (z >= 'A' && z <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(z) != std::string_view::npos;
}

std::string_view ohneRand(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// 0, 400 or 501 for the transfer codings of all Transfer-Encoding fields together.
int pruefeKodierung(const AnfrageKopf& kopf) {
  std::vector<std::string_view> kodierungen;
  bool da = false;
  for (const auto& feld : kopf) {
    if (feld.name() != http::field::transfer_encoding) continue;
    da = true;
    std::string_view rest(feld.value().data(), feld.value().size());
    for (;;) {
      const auto komma = rest.find(',');
      kodierungen.push_back(ohneRand(rest.substr(0, komma)));
      if (komma == std::string_view::npos) break;
      rest.remove_prefix(komma + 1);
    }
  }
  if (!da) return 0;
  std::size_t chunked = 0;
  for (const auto k : kodierungen) {
    if (k.empty()) return 400;
    for (const char z : k) {
      if (!istTokenZeichen(z)) return 400;  // parameters or stray bytes
    }
    if (gleichOhneFall(k, "chunked")) ++chunked;
  }
  if (chunked > 1 || (chunked == 1 && !gleichOhneFall(kodierungen.back(), "chunked"))) return 400;
  return kodierungen.size() == 1 && chunked == 1 ? 0 : 501;
}

}  // namespace

void richteEin(AnfrageParser& parser, std::size_t kopfGrenze) {
  parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(kopfGrenze, std::numeric_limits<std::uint32_t>::max())));
  // Boost 1.74 compares the length against an empty optional as "over the limit", so the
  // largest number stands for "none".
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

int kopfFehlerStatus(const beast::error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  const bool vomParser = ec.category() == http::make_error_code(http::error::bad_target).category();
  if (vomParser && ec != http::error::end_of_stream && ec != http::error::partial_message) return 400;
  return 0;
}

Vorab pruefeRahmen(const AnfrageKopf& kopf) {
  int hosts = 0;
  for (const auto& feld : kopf) hosts += feld.name() == http::field::host;
  if (hosts > 1) return {400, kText, "400 Bad Request: too many Host headers", {}};
  switch (pruefeKodierung(kopf)) {
    case 400:
      return {400, kText, "400 Bad Request: malformed Transfer-Encoding", {}};
    case 501:
      return {501, kText, "501 Not Implemented: unsupported transfer encoding", {}};
    default:
      return {};
  }
}

Anfrage anfrageAus(const AnfrageKopf& kopf) {
  Anfrage anfrage;
  anfrage.methode = std::string(kopf.method_string());
  for (const auto& feld : kopf) {
    anfrage.koepfe.emplace_back(std::string(feld.name_string()), std::string(feld.value()));
  }
  return anfrage;
}

Vorab leite(const Router& router, Anfrage& anfrage, std::string_view ziel, const Handler*& handler) {
  handler = nullptr;
  std::string_view roh = ziel;
  if (roh.starts_with("http://") || roh.starts_with("https://")) {
    roh.remove_prefix(roh.find("://") + 3);
    const auto schraeg = roh.find_first_of("/?");
    roh = schraeg == std::string_view::npos ? std::string_view("/") : roh.substr(schraeg);
  }
  if (roh.empty() || roh[0] != '/') return {400, kText, "400 Bad Request", {}};
  std::string_view query;
  if (const auto frage = roh.find('?'); frage != std::string_view::npos) {
    query = roh.substr(frage + 1);
    roh = roh.substr(0, frage);
  }
  auto pfad = entschluessele(roh, false);
  if (!pfad) return {400, kText, "400 Bad Request", {}};

  const std::string kanon = kanonischerPfad(*pfad);
  if (kanon != *pfad) {
    std::string ort = maskierePfad(kanon);
    if (!query.empty()) ort += "?" + std::string(query);
    return {301, "text/html; charset=utf-8", "<a href=\"" + htmlMaskiert(ort) + "\">Moved Permanently</a>.\n",
            ort};
  }
  for (const auto& route : router) {
    if (route.pfad == *pfad) {
      handler = &route.handler;
      break;
    }
  }
  if (handler == nullptr) return {404, kText, "404 page not found\n", {}};
  anfrage.pfad = std::move(*pfad);
  anfrage.parameter = leseQuery(query);
  return {};
}

std::string htmlMaskiert(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (const char z : text) {
    switch (z) {
      case '&': aus += "&amp;"; break;
      case '<': aus += "&lt;"; break;
      case '>': aus += "&gt;"; break;
      case '"': aus += "&#34;"; break;
      case '\'': aus += "&#39;"; break;
      default: aus += z;
    }
  }
  return aus;
}

}  // namespace talsteg
