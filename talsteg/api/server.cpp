// The HTTP server on Boost.Beast. Each connection runs on its own thread with its own
// io_context: the thread starts one operation at a time and runs the context until it is done,
// so timeouts (tcp_stream) and cancellation from the shutdown work like in asynchronous code
// while the handlers stay plain blocking functions.
#include "talsteg/api/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

#include "talsteg/api/pfad.h"

namespace talsteg {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// One client connection of the server and its thread. Outside the file's anonymous namespace:
// the server's own state (Server::Innen) holds them.
struct HttpVerbindung {
  // Both are released as soon as the connection's thread ends (under the server's mutex), so
  // a finished connection holds no descriptor until its thread is joined.
  std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>(1);
  std::unique_ptr<beast::tcp_stream> strom = std::make_unique<beast::tcp_stream>(*ioc);
  std::mutex mu;
  bool wartet = true;  // between requests: the shutdown may close it
  bool stop = false;   // no further request on this connection
  bool fertig = false;  // guarded by the server's mutex
  std::thread faden;
};

namespace {

// A handler that did not read the body to its end gets this much more read and thrown away so
// the connection can carry the next request; beyond it the connection is closed.
constexpr std::size_t kNachlesen = 256 * 1024;

// Starts one operation and runs the connection's context until it (and its timer) are done.
template <class Start>
beast::error_code fuehreAus(HttpVerbindung& v, Start start) {
  beast::error_code ergebnis;
  start([&ergebnis](beast::error_code ec, std::size_t) { ergebnis = ec; });
  v.ioc->restart();
  v.ioc->run();
  return ergebnis;
}

// What the router decided before a handler runs.
struct Vorab {
  int status = 0;  // 0: run the handler
  std::string art;
  std::string koerper;
  std::string ort;  // Location of a redirect
};

bool istHttpFehler(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

}  // namespace

struct Server::Innen {
  ServerEinstellungen einstellungen;
  asio::io_context ioc{1};
  tcp::acceptor annehmer{ioc};
  asio::steady_timer pause{ioc};
  std::chrono::milliseconds pausenDauer{0};
  std::uint16_t port = 0;
  Router router;
  std::thread annahme;

  std::mutex mu;
  std::condition_variable cv;
  std::list<std::shared_ptr<HttpVerbindung>> verbindungen;
  bool stoppt = false;

  void nimmAn();
  void starte(const std::shared_ptr<HttpVerbindung>& v);
  void raeumeAuf();  // REQUIRES: mu held
  void bediene(HttpVerbindung& v);
  bool bearbeite(HttpVerbindung& v, beast::flat_buffer& puffer,
                 http::request_parser<http::buffer_body>& parser, bool& nachlesen);
  Vorab leite(Anfrage& anfrage, std::string_view ziel, const Handler*& handler);
  void schreibeEinfach(HttpVerbindung& v, unsigned status, std::string_view text);
};

void Server::Innen::nimmAn() {
  auto v = std::make_shared<HttpVerbindung>();
  annehmer.async_accept((*v->strom).socket(), [this, v](beast::error_code ec) {
    if (ec == asio::error::operation_aborted || !annehmer.is_open()) return;
    if (ec) {
      // Out of descriptors or memory: wait a little, longer each time, and try again.
      using namespace std::chrono_literals;
      pausenDauer = pausenDauer.count() == 0 ? 5ms : std::min<std::chrono::milliseconds>(pausenDauer * 2, 1000ms);
      pause.expires_after(pausenDauer);
      pause.async_wait([this](beast::error_code fehler) {
        if (!fehler && annehmer.is_open()) nimmAn();
      });
      return;
    }
    pausenDauer = std::chrono::milliseconds(0);
    starte(v);
    nimmAn();
  });
}

void Server::Innen::starte(const std::shared_ptr<HttpVerbindung>& v) {
  std::lock_guard sperre(mu);
  raeumeAuf();
  if (stoppt) {
    beast::error_code ec;
    (*v->strom).socket().close(ec);
    return;
  }
  try {
    v->faden = std::thread([this, v] {
      bediene(*v);
      {
        std::lock_guard ende(mu);
        v->fertig = true;
        v->strom.reset();
        v->ioc.reset();
      }
      cv.notify_all();
    });
    verbindungen.push_back(v);
  } catch (const std::system_error&) {
    // No thread to be had: the connection is closed, the server goes on.
    beast::error_code ec;
    (*v->strom).socket().close(ec);
  }
}

void Server::Innen::raeumeAuf() {
  for (auto it = verbindungen.begin(); it != verbindungen.end();) {
    if ((*it)->fertig) {
      (*it)->faden.join();
      it = verbindungen.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Innen::schreibeEinfach(HttpVerbindung& v, unsigned status, std::string_view text) {
  http::response<http::string_body> antwort;
  antwort.result(status);
  antwort.version(11);
  antwort.set(http::field::content_type, "text/plain; charset=utf-8");
  antwort.keep_alive(false);
  antwort.body() = std::string(text);
  antwort.prepare_payload();
  (void)fuehreAus(v, [&](auto fertig) { http::async_write((*v.strom), antwort, fertig); });
}

void Server::Innen::bediene(HttpVerbindung& v) {
  beast::flat_buffer puffer;
  bool erste = true;
  bool nachlesen = false;
  for (;;) {
    {
      std::lock_guard sperre(v.mu);
      v.wartet = true;
      if (v.stop) break;
    }
    if (!erste && puffer.size() == 0) {
      // An idle keep-alive connection waits for its next request without a time limit; the
      // limit for the head starts with its first byte.
      (*v.strom).expires_never();
      const auto ec = fuehreAus(v, [&](auto fertig) {
        (*v.strom).async_read_some(puffer.prepare(4096),
                                [&puffer, fertig](beast::error_code e, std::size_t n) mutable {
                                  puffer.commit(n);
                                  fertig(e, n);
                                });
      });
      if (ec) break;
    }
    erste = false;

    http::request_parser<http::buffer_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(einstellungen.kopfGrenze));
    // Each handler reads only what it asks for. (Boost 1.74 compares the length against an
    // empty optional as "over the limit", so the largest number stands for "none".)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    (*v.strom).expires_after(einstellungen.kopfFrist);
    const auto ec = fuehreAus(
        v, [&](auto fertig) { http::async_read_header((*v.strom), puffer, parser, fertig); });
    (*v.strom).expires_never();
    if (ec) {
      if (ec == http::error::header_limit) {
        schreibeEinfach(v, 431, "431 Request Header Fields Too Large");
      } else if (istHttpFehler(ec) && ec != http::error::end_of_stream &&
                 ec != http::error::partial_message) {
        schreibeEinfach(v, 400, "400 Bad Request");
      }
      break;
    }
    {
      std::lock_guard sperre(v.mu);
      v.wartet = false;
    }
    if (!bearbeite(v, puffer, parser, nachlesen)) break;
  }

  beast::error_code ec;
  (*v.strom).socket().shutdown(tcp::socket::shutdown_send, ec);
  if (nachlesen && !ec) {
    // Unread request bytes would make the kernel answer the close with a reset, which can
    // destroy the reply before the client read it: read on briefly first.
    (*v.strom).expires_after(std::chrono::milliseconds(500));
    std::size_t gelesen = 0;
    while (gelesen < kNachlesen) {
      char muell[16384];
      std::size_t n = 0;
      const auto fehler = fuehreAus(v, [&](auto fertig) {
        (*v.strom).async_read_some(asio::buffer(muell), [&n, fertig](beast::error_code e,
                                                                  std::size_t k) mutable {
          n = k;
          fertig(e, k);
        });
      });
      gelesen += n;
      if (fehler) break;
    }
  }
  (*v.strom).close();
}

Vorab Server::Innen::leite(Anfrage& anfrage, std::string_view ziel, const Handler*& handler) {
  handler = nullptr;
  std::string_view roh = ziel;
  if (roh.starts_with("http://") || roh.starts_with("https://")) {
    roh.remove_prefix(roh.find("://") + 3);
    const auto schraeg = roh.find_first_of("/?");
    roh = schraeg == std::string_view::npos ? std::string_view("/") : roh.substr(schraeg);
  }
  if (roh.empty() || roh[0] != '/') {
    return {400, "text/plain; charset=utf-8", "400 Bad Request", {}};
  }
  std::string_view query;
  if (const auto frage = roh.find('?'); frage != std::string_view::npos) {
    query = roh.substr(frage + 1);
    roh = roh.substr(0, frage);
  }
  auto pfad = entschluessele(roh, false);
  if (!pfad) return {400, "text/plain; charset=utf-8", "400 Bad Request", {}};

  const std::string kanon = kanonischerPfad(*pfad);
  if (kanon != *pfad) {
    std::string ort = maskierePfad(kanon);
    if (!query.empty()) ort += "?" + std::string(query);
    return {301, "text/html; charset=utf-8", "<a href=\"" + ort + "\">Moved Permanently</a>.\n",
            ort};
  }
  for (const auto& route : router) {
    if (route.pfad == *pfad) {
      handler = &route.handler;
      break;
    }
  }
  if (handler == nullptr) return {404, "text/plain; charset=utf-8", "404 page not found\n", {}};
  anfrage.pfad = std::move(*pfad);
  anfrage.parameter = leseQuery(query);
  return {};
}

bool Server::Innen::bearbeite(HttpVerbindung& v, beast::flat_buffer& puffer,
                              http::request_parser<http::buffer_body>& parser, bool& nachlesen) {
  const auto& kopfteil = parser.get();
  Anfrage anfrage;
  anfrage.methode = std::string(kopfteil.method_string());
  int hosts = 0;
  for (const auto& feld : kopfteil) {
    anfrage.koepfe.emplace_back(std::string(feld.name_string()), std::string(feld.value()));
    if (beast::iequals(feld.name_string(), "host")) ++hosts;
  }
  const bool nurKopf = kopfteil.method() == http::verb::head;
  const unsigned version = kopfteil.version();
  const bool bleibt = kopfteil.keep_alive();
  const bool erwartetWeiter = version >= 11 && beast::iequals(kopfteil[http::field::expect], "100-continue");

  const Handler* handler = nullptr;
  Vorab vorab = hosts > 1 ? Vorab{400, "text/plain; charset=utf-8", "400 Bad Request: too many Host headers", {}}
                          : leite(anfrage, std::string_view(kopfteil.target().data(), kopfteil.target().size()), handler);

  // The body, read only when and as far as the handler asks.
  bool gelesen = false;
  bool kaputt = false;
  bool weiterGesendet = false;
  std::expected<std::string, std::string> koerper;
  auto lies = [&](std::size_t grenze, std::string* ziel) -> beast::error_code {
    std::size_t schon = 0;
    char stueck[16384];
    while (!parser.is_done() && schon < grenze) {
      const std::size_t mehr = std::min(sizeof stueck, grenze - schon);
      parser.get().body().data = stueck;
      parser.get().body().size = mehr;
      const auto ec = fuehreAus(v, [&](auto fertig) { http::async_read((*v.strom), puffer, parser, fertig); });
      const std::size_t n = mehr - parser.get().body().size;
      if (ziel != nullptr) ziel->append(stueck, n);
      schon += n;
      if (ec == http::error::need_buffer) continue;
      if (ec) return ec;
    }
    return {};
  };
  anfrage.leseKoerper = [&](std::size_t hoechstens) -> std::expected<std::string, std::string> {
    if (gelesen) return koerper;
    gelesen = true;
    if (erwartetWeiter && !parser.is_done()) {
      static constexpr std::string_view kWeiter = "HTTP/1.1 100 Continue\r\n\r\n";
      const auto ec = fuehreAus(v, [&](auto fertig) {
        asio::async_write((*v.strom), asio::buffer(kWeiter.data(), kWeiter.size()), fertig);
      });
      weiterGesendet = true;
      if (ec) {
        kaputt = true;
        koerper = std::unexpected(ec.message());
        return koerper;
      }
    }
    std::string daten;
    if (const auto ec = lies(hoechstens, &daten)) {
      kaputt = true;
      koerper = std::unexpected(ec.message());
    } else {
      koerper = std::move(daten);
    }
    return koerper;
  };

  Antwort antwort;
  std::string art = "application/json; charset=utf-8";
  if (vorab.status == 0) {
    try {
      antwort = (*handler)(anfrage);
    } catch (...) {
      // A handler must not throw; if one does, this connection ends without a reply and the
      // server goes on.
      nachlesen = !parser.is_done();
      return false;
    }
  } else {
    antwort.status = vorab.status;
    antwort.koerper = std::move(vorab.koerper);
    art = vorab.art;
  }

  // A request the router could not read ends its connection after the reply.
  bool schliessen = kaputt || vorab.status == 400;
  if (!parser.is_done() && !kaputt) {
    if (erwartetWeiter && !weiterGesendet) {
      schliessen = true;  // the client has not sent the body and will not
    } else if (lies(kNachlesen, nullptr) || !parser.is_done()) {
      schliessen = true;
      nachlesen = true;
    }
  }
  {
    std::lock_guard sperre(v.mu);
    if (v.stop) schliessen = true;
  }

  http::response<http::string_body> roh;
  roh.result(static_cast<unsigned>(antwort.status));
  roh.version(version);
  roh.set(http::field::content_type, art);
  if (vorab.status == 0) {
    roh.set(http::field::cache_control, "no-store");
  } else if (vorab.status == 404) {
    roh.set("X-Content-Type-Options", "nosniff");
  }
  if (!vorab.ort.empty()) roh.set(http::field::location, vorab.ort);
  roh.keep_alive(bleibt && !schliessen);
  roh.body() = std::move(antwort.koerper);
  roh.prepare_payload();
  beast::error_code ec;
  if (nurKopf) {
    http::response_serializer<http::string_body> schreiber(roh);
    ec = fuehreAus(v, [&](auto fertig) { http::async_write_header((*v.strom), schreiber, fertig); });
  } else {
    ec = fuehreAus(v, [&](auto fertig) { http::async_write((*v.strom), roh, fertig); });
  }
  if (ec) return false;
  return bleibt && !schliessen;
}

Server::Server(std::unique_ptr<Innen> innen) : innen_(std::move(innen)) {}

std::expected<std::unique_ptr<Server>, std::string> Server::lausche(
    std::int64_t port, ServerEinstellungen einstellungen) {
  if (port < 0 || port > 65535) {
    return std::unexpected("listen tcp 127.0.0.1:" + std::to_string(port) + ": invalid port");
  }
  auto innen = std::make_unique<Innen>();
  innen->einstellungen = einstellungen;
  beast::error_code ec;
  const tcp::endpoint ort(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port));
  innen->annehmer.open(ort.protocol(), ec);
  if (!ec) innen->annehmer.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) innen->annehmer.bind(ort, ec);
  if (!ec) innen->annehmer.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  }
  innen->port = innen->annehmer.local_endpoint(ec).port();
  return std::unique_ptr<Server>(new Server(std::move(innen)));
}

std::uint16_t Server::port() const { return innen_->port; }

void Server::bediene(Router router) {
  innen_->router = std::move(router);
  innen_->nimmAn();
  innen_->annahme = std::thread([i = innen_.get()] { i->ioc.run(); });
}

bool Server::herunterfahren(std::chrono::milliseconds frist) {
  auto& i = *innen_;
  const auto bis = std::chrono::steady_clock::now() + frist;
  {
    std::lock_guard sperre(i.mu);
    i.stoppt = true;
    asio::post(i.ioc, [&i] {
      beast::error_code ec;
      i.annehmer.close(ec);
      i.pause.cancel();
    });
    for (auto& v : i.verbindungen) {
      std::lock_guard vs(v->mu);
      v->stop = true;
      if (v->wartet && !v->fertig) {
        // Idle: close it on its own thread; a request that started meanwhile is left alone.
        asio::post(*v->ioc, [p = v.get()] {
          std::lock_guard s(p->mu);
          if (p->wartet) (*p->strom).close();
        });
      }
    }
  }
  if (i.annahme.joinable()) i.annahme.join();
  if (i.ioc.stopped()) {
    // Run once more so a close posted before the acceptor ever ran is carried out.
    i.ioc.restart();
    i.ioc.poll();
  }
  std::unique_lock sperre(i.mu);
  const bool alle = i.cv.wait_until(sperre, bis, [&i] {
    for (const auto& v : i.verbindungen) {
      if (!v->fertig) return false;
    }
    return true;
  });
  i.raeumeAuf();
  return alle;
}

std::size_t Server::offeneVerbindungen() {
  std::lock_guard sperre(innen_->mu);
  innen_->raeumeAuf();
  return innen_->verbindungen.size();
}

Server::~Server() {
  herunterfahren(std::chrono::milliseconds(0));
  std::list<std::shared_ptr<HttpVerbindung>> rest;
  {
    std::lock_guard sperre(innen_->mu);
    for (auto& v : innen_->verbindungen) {
      if (!v->fertig) asio::post(*v->ioc, [p = v.get()] { (*p->strom).close(); });
    }
    rest.swap(innen_->verbindungen);
  }
  for (auto& v : rest) v->faden.join();
}

}  // namespace talsteg
