// HTTP GET with Boost.Beast, bounded by the caller's deadline.
#include "herunterladen.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace wa::intern {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Ziel {
  std::string host, port, pfad;
};

Result<Ziel> zerlege(std::string_view url) {
  constexpr std::string_view schema = "http://";
  if (!url.starts_with(schema)) return fail(fmt::format("media url {:?} is not an http url", url));
  url.remove_prefix(schema.size());
  auto schraeg = url.find('/');
  std::string_view hostPort = url.substr(0, schraeg);
  Ziel z;
  z.pfad = schraeg == std::string_view::npos ? "/" : std::string(url.substr(schraeg));
  auto doppelpunkt = hostPort.rfind(':');
  if (doppelpunkt == std::string_view::npos) {
    z.host = std::string(hostPort);
    z.port = "80";
  } else {
    z.host = std::string(hostPort.substr(0, doppelpunkt));
    z.port = std::string(hostPort.substr(doppelpunkt + 1));
  }
  if (z.host.empty() || z.port.empty()) return fail(fmt::format("media url {:?} has no host", url));
  return z;
}

// One GET, driven on its own I/O context by the calling thread.
class Abruf {
 public:
  Abruf(Ziel ziel, Frist frist) : ziel_(std::move(ziel)), frist_(frist), aufloeser_(ioc_), strom_(ioc_) {
    antwort_.body_limit(maxMedium);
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
          http::async_read(strom_, puffer_, antwort_, [this](beast::error_code ec4, std::size_t) {
            if (ec4) return ende(ec4, "cannot read the media reply");
            beast::error_code egal;
            strom_.socket().shutdown(tcp::socket::shutdown_both, egal);
            fertig_ = true;
          });
        });
      });
    });
    // No deadline: resolving loopback names is immediate, and the stream's timer covers the rest.
    ioc_.run();
    if (!fehler_.empty()) return fail(fehler_);
    if (!fertig_) return fail("media download did not finish");
    auto& a = antwort_.get();
    if (a.result() != http::status::ok)
      return fail(fmt::format("media download failed: HTTP {} {}", a.result_int(), std::string(a.reason())));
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
    else if (ec == http::error::body_limit) fehler_ = "media download failed: file too large";
    else fehler_ = fmt::format("media download failed: {}: {}", was, ec.message());
  }

  Ziel ziel_;
  Frist frist_;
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

Result<std::string> ladeHerunter(const std::string& url, Frist frist) {
  auto ziel = zerlege(url);
  if (!ziel) return std::unexpected(ziel.error());
  try {
    Abruf abruf(std::move(*ziel), frist);
    return abruf.lauf();
  } catch (const std::exception& e) {
    return fail(fmt::format("media download failed: {}", e.what()));
  }
}

}  // namespace wa::intern
