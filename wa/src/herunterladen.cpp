// HTTP GET with Boost.Beast, bounded by the caller's deadline.
#include "herunterladen.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace wa::intern {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Ziel {
  std::string host, port, pfad;
};

// Characters a path or query may carry unencoded (RFC 3986 pchar, '/' and '?'). No space, no
// control, no '#', no byte above 0x7f: nothing that could end or split the request line.
bool erlaubt(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexWert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Ziel> zerlege(std::string_view adresse) {
  auto doppelpunkt = adresse.rfind(':');
  if (doppelpunkt == std::string_view::npos || doppelpunkt == 0 || doppelpunkt + 1 == adresse.size())
    return fail("no media address: the service has announced none");
  return Ziel{std::string(adresse.substr(0, doppelpunkt)), std::string(adresse.substr(doppelpunkt + 1)), {}};
}

// One GET, driven on its own I/O context by the calling thread.
class Abruf {
 public:
  Abruf(Ziel ziel, std::uint64_t hoechstens, Frist frist)
      : ziel_(std::move(ziel)), frist_(frist), hoechstens_(hoechstens), aufloeser_(ioc_), strom_(ioc_) {
    // The parser stops at the limit while the body streams in: a Content-Length above it at
    // the head, a body without one at the first byte past it.
    antwort_.body_limit(hoechstens);
    // Room for the body up front: a body without a length then fills it without the copies of
    // a growing string. Untouched pages cost no memory; the cap keeps the reservation modest.
    antwort_.get().body().reserve(static_cast<std::size_t>(std::min<std::uint64_t>(hoechstens, 64ull << 20)));
    anfrage_.method(http::verb::get);
    anfrage_.target(ziel_.pfad);
    anfrage_.version(11);
    anfrage_.set(http::field::host, ziel_.host + ":" + ziel_.port);
    anfrage_.set(http::field::connection, "close");
  }

  Result<std::string> lauf() {
    if (abgelaufen()) return fail("context deadline exceeded");
    aufloeser_.async_resolve(ziel_.host, ziel_.port, [this](beast::error_code ec, tcp::resolver::results_type r) {
      if (ec) return ende(ec, "cannot resolve media host");
      frist();
      strom_.async_connect(r, [this](beast::error_code ec2, const tcp::endpoint&) {
        if (ec2) return ende(ec2, "cannot connect to the media server");
        frist();
        http::async_write(strom_, anfrage_, [this](beast::error_code ec3, std::size_t) {
          if (ec3) return ende(ec3, "cannot send the media request");
          frist();
          // The head first: a Content-Length above the limit ends the download before any body
          // byte is read (the parser's own check at the head is not relied on).
          http::async_read_header(strom_, puffer_, antwort_, [this](beast::error_code ec4, std::size_t) {
            if (ec4) return ende(ec4, "cannot read the media reply");
            if (auto laenge = antwort_.content_length(); laenge && *laenge > hoechstens_)
              return ende(http::error::body_limit, "");
            frist();
            http::async_read(strom_, puffer_, antwort_, [this](beast::error_code ec5, std::size_t) {
              if (ec5) return ende(ec5, "cannot read the media reply");
              beast::error_code egal;
              strom_.socket().shutdown(tcp::socket::shutdown_both, egal);
              fertig_ = true;
            });
          });
        });
      });
    });
    // No deadline: resolving loopback names is immediate, and the stream's timer covers the rest.
    ioc_.run();
    if (!fehler_.empty()) return fail(fehler_);
    if (!fertig_) return fail("media download did not finish");
    auto& a = antwort_.get();
    // The status number only: the reason text is the server's to choose.
    if (a.result() != http::status::ok) return fail(fmt::format("media download failed: HTTP {}", a.result_int()));
    return std::move(a.body());
  }

 private:
  bool abgelaufen() const { return frist_ && std::chrono::steady_clock::now() >= *frist_; }

  void frist() {
    if (frist_) strom_.expires_at(*frist_);
    else strom_.expires_never();
  }

  void ende(beast::error_code ec, std::string_view was) {
    if (ec == beast::error::timeout || abgelaufen()) fehler_ = "context deadline exceeded";
    else if (ec == http::error::body_limit) fehler_ = std::string(errMediaTooLarge);
    else fehler_ = fmt::format("media download failed: {}: {}", was, ec.message());
  }

  Ziel ziel_;
  Frist frist_;
  std::uint64_t hoechstens_;
  asio::io_context ioc_;
  tcp::resolver aufloeser_;
  beast::tcp_stream strom_;
  beast::flat_buffer puffer_;
  http::request<http::empty_body> anfrage_;
  http::response_parser<http::string_body> antwort_;
  bool fertig_ = false;
  std::string fehler_;
};

}  // namespace

Result<std::string> medienPfad(std::string_view url, std::string_view adresse) {
  constexpr std::string_view schema = "http://";
  if (adresse.empty()) return fail("no media address: the service has announced none");
  if (!url.starts_with(schema)) return fail("media url refused: not the service's media address");
  url.remove_prefix(schema.size());
  // The authority must be the announced one exactly: no other host, port, userinfo or form.
  auto schraeg = url.find('/');
  if (schraeg == std::string_view::npos || url.substr(0, schraeg) != adresse)
    return fail("media url refused: not the service's media address");
  std::string_view pfad = url.substr(schraeg);
  for (std::size_t i = 0; i < pfad.size(); ++i) {
    const auto c = static_cast<unsigned char>(pfad[i]);
    if (c == '%') {
      const int hoch = i + 2 < pfad.size() ? hexWert(pfad[i + 1]) : -1;
      const int tief = i + 2 < pfad.size() ? hexWert(pfad[i + 2]) : -1;
      const int wert = hoch * 16 + tief;
      // An encoded control stays harmless on the wire, but a server that decodes it sees one.
      if (hoch < 0 || tief < 0 || wert < 0x20 || wert == 0x7f)
        return fail("media url refused: characters not allowed in a url");
      i += 2;
      continue;
    }
    if (!erlaubt(c)) return fail("media url refused: characters not allowed in a url");
  }
  return std::string(pfad);
}

Result<std::string> ladeHerunter(std::string_view adresse, const std::string& pfad, std::uint64_t hoechstens,
                                 Frist frist) {
  auto ziel = zerlege(adresse);
  if (!ziel) return std::unexpected(ziel.error());
  ziel->pfad = pfad;
  try {
    Abruf abruf(std::move(*ziel), hoechstens, frist);
    return abruf.lauf();
  } catch (const std::exception& e) {
    return fail(fmt::format("media download failed: {}", e.what()));
  }
}

}  // namespace wa::intern
