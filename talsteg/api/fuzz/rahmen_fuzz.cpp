// libFuzzer target over the framing of HTTP requests as the server does it, without a socket:
// the input runs through Beast's reader in pieces of a size its first byte chooses, the head
// through the server's own checks and router, the guarded routes through the guard, and the
// bodies through the same reads the server's body reader makes (only what a handler asks
// for, then the rest up to the drain limit). A request the server keeps the connection for is
// followed by the next one from the same bytes. Nothing may crash, hang or leak.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "talsteg/api/rahmen.h"
#include "talsteg/api/wache.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A synchronous stream over the input that hands out at most `stueck` bytes per read, the way a
// socket delivers a request in segments.
class Eingabe {
 public:
  Eingabe(std::string_view daten, std::size_t stueck) : rest_(daten), stueck_(stueck) {}

  template <class Puffer>
  std::size_t read_some(const Puffer& puffer, beast::error_code& ec) {
    if (rest_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    ec = {};
    const std::size_t n = asio::buffer_copy(puffer, asio::buffer(rest_.data(), std::min(rest_.size(), stueck_)));
    rest_.remove_prefix(n);
    return n;
  }

  template <class Puffer>
  std::size_t read_some(const Puffer& puffer) {
    beast::error_code ec;
    const std::size_t n = read_some(puffer, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t stueck_;
};

const std::string kHost = "127.0.0.1:4711";
const std::string kToken = "0123456789abcdef0123456789abcdef";
// What the server reads of a body no handler asked for before it gives up the connection.
constexpr std::size_t kNachlesen = 256 * 1024;

talsteg::Router baueRouter() {
  using namespace talsteg;
  Router router;
  router.push_back({"/status", bewacht(kHost, kToken, "GET", [](Anfrage&) {
                      return antworte(200, gemeinsam::Json::object());
                    })});
  router.push_back({"/senden", bewacht(kHost, kToken, "POST", [](Anfrage& a) {
                      std::string chat, text;
                      if (auto f = leseJSON(a, {{"chat", &chat}, {"text", &text}})) return fehler(400, "eingabe", *f);
                      return antworte(200, gemeinsam::karte({{"chat", chat}, {"text", text}}));
                    })});
  router.push_back({"/selbst/senden", bewacht(kHost, kToken, "POST", [](Anfrage& a) {
                      auto wert = leseJSONWert(a);
                      return wert ? antworte(200, *wert) : fehler(400, "eingabe", wert.error());
                    })});
  // Reads a little of the body and leaves the rest to the server.
  router.push_back({"/teil", [](Anfrage& a) {
                      auto k = a.leseKoerper(16);
                      return antworte(200, gemeinsam::karte({{"laenge", k ? k->size() : 0}}));
                    }});
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace talsteg;
  if (groesse == 0) return 0;
  static const Router router = baueRouter();
  Eingabe eingabe(std::string_view(reinterpret_cast<const char*>(daten) + 1, groesse - 1), 1 + daten[0] % 97);
  beast::flat_buffer puffer;

  for (int anfragen = 0; anfragen < 16; ++anfragen) {
    AnfrageParser parser;
    // A smaller head limit than the server's, so that inputs of fuzzing size reach it.
    richteEin(parser, 4096);
    beast::error_code ec;
    http::read_header(eingabe, puffer, parser, ec);
    if (ec) {
      (void)kopfFehlerStatus(ec);
      return 0;  // answered or not, the connection ends
    }
    const auto& kopf = parser.get();
    Anfrage anfrage = anfrageAus(kopf);
    const Handler* handler = nullptr;
    Vorab vorab = pruefeRahmen(kopf);
    if (vorab.status == 0) {
      vorab = leite(router, anfrage, std::string_view(kopf.target().data(), kopf.target().size()), handler);
    }

    bool kaputt = false;
    auto lies = [&](std::size_t grenze, std::string* ziel) -> beast::error_code {
      std::size_t schon = 0;
      char stueck[4096];
      while (!parser.is_done() && schon < grenze) {
        const std::size_t mehr = std::min(sizeof stueck, grenze - schon);
        parser.get().body().data = stueck;
        parser.get().body().size = mehr;
        beast::error_code fehler;
        http::read(eingabe, puffer, parser, fehler);
        const std::size_t n = mehr - parser.get().body().size;
        if (ziel != nullptr) ziel->append(stueck, n);
        schon += n;
        if (fehler == http::error::need_buffer) continue;
        if (fehler) return fehler;
      }
      return {};
    };
    bool gelesen = false;
    std::expected<std::string, std::string> koerper;
    anfrage.leseKoerper = [&](std::size_t hoechstens) -> std::expected<std::string, std::string> {
      if (gelesen) return koerper;
      gelesen = true;
      std::string text;
      if (const auto fehler = lies(hoechstens, &text)) {
        kaputt = true;
        koerper = std::unexpected(fehler.message());
      } else {
        koerper = std::move(text);
      }
      return koerper;
    };

    Antwort antwort;
    if (vorab.status == 0) {
      antwort = (*handler)(anfrage);
    } else {
      antwort.status = vorab.status;
      antwort.koerper = vorab.koerper;
    }
    if (antwort.status < 100 || antwort.status > 599) __builtin_trap();
    // The server's decision whether the connection carries another request.
    if (kaputt || vorab.status == 400 || vorab.status == 501 || !kopf.keep_alive()) return 0;
    if (!parser.is_done()) {
      if (vorab.status != 0 || antwort.schliessen) return 0;
      if (lies(kNachlesen, nullptr) || !parser.is_done()) return 0;
    }
  }
  return 0;
}
