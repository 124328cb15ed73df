// The HTTP server on Boost.Beast. Connections live on a shared io_context run by two threads,
// each connection on its own strand: waiting for a request head holds no thread. When a head
// has arrived, the request goes to a handler thread of the pool (Arbeiter), which runs the
// plain blocking handler; its socket operations (the lazy body, the reply) are posted to the
// connection's strand and awaited there, so timeouts (tcp_stream) and the shutdown's closes
// work as in asynchronous code. A connection holds one descriptor (its socket).
#include "talsteg/api/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "talsteg/api/arbeiter.h"
#include "talsteg/api/rahmen.h"

namespace talsteg {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// One client connection. Its stream, buffer and parser are touched only on its strand, or by
// the handler thread while the connection is handed to it (and then only through fuehreAus).
struct HttpVerbindung {
  explicit HttpVerbindung(tcp::socket socket) : strom(std::move(socket)) {}
  beast::tcp_stream strom;
  beast::flat_buffer puffer;
  std::optional<AnfrageParser> parser;
  bool erste = true;       // no request read yet
  bool nachlesen = false;  // unread request bytes to drain before the close
  // Guarded by the server's mutex.
  bool wartet = false;      // in the waiting list: between requests, reading a head or a body
  bool imKoerper = false;   // waiting for body bytes a handler asked for (a request in progress)
  bool verdraengt = false;  // closed by the server (shutdown or room for a new connection)
  bool offen = true;        // counted in the server's list of connections
  std::list<std::shared_ptr<HttpVerbindung>>::iterator warteplatz;
  std::list<std::weak_ptr<HttpVerbindung>>::iterator eintrag;
};

namespace {

// A handler that did not read the body to its end gets this much more read and thrown away so
// the connection can carry the next request; beyond it the connection is closed.
constexpr std::size_t kNachlesen = 256 * 1024;
// IO threads of the server: parsing and writing are short; the handlers run elsewhere.
constexpr int kEaFaeden = 2;
// A handler thread that had nothing to do for this long ends.
constexpr std::chrono::milliseconds kArbeiterRuhe{2000};

// Starts one operation on the connection's strand and waits on the calling (handler) thread
// until it is done.
template <class Start>
beast::error_code fuehreAus(HttpVerbindung& v, Start start) {
  std::promise<beast::error_code> versprechen;
  auto ergebnis = versprechen.get_future();
  asio::post(v.strom.get_executor(), [&] {
    start([&versprechen](beast::error_code ec, std::size_t) { versprechen.set_value(ec); });
  });
  return ergebnis.get();
}

// The reply a handler thread prepared, written on the connection's strand.
struct Antwortplan {
  std::shared_ptr<http::response<http::string_body>> roh;
  bool nurKopf = false;  // HEAD: the header only
  bool weiter = false;   // the connection carries the next request
};

}  // namespace

using VerbindungZeiger = std::shared_ptr<HttpVerbindung>;

struct Server::Innen {
  // Declared first, destroyed last: destroying it destroys the handlers still queued, and with
  // them the connections they hold.
  asio::io_context ioc{kEaFaeden};
  ServerEinstellungen einstellungen;
  tcp::acceptor annehmer{asio::make_strand(ioc)};
  asio::steady_timer pause{annehmer.get_executor()};
  std::chrono::milliseconds pausenDauer{0};
  std::uint16_t port = 0;
  Router router;
  std::vector<std::thread> ea;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> arbeitHalten;
  std::unique_ptr<Arbeiter> arbeiter;

  std::mutex mu;
  std::condition_variable cv;
  std::list<std::weak_ptr<HttpVerbindung>> alle;  // every open connection
  std::list<VerbindungZeiger> wartende;           // oldest wait first
  std::size_t aktive = 0;  // open connections not displaced: what the cap counts
  bool stoppt = false;

  void nimmAn();
  void verdraengeAeltesten();  // REQUIRES: mu held
  void verdraenge(const VerbindungZeiger& v);  // REQUIRES: mu held
  void warte(const VerbindungZeiger& v);
  void leseKopf(const VerbindungZeiger& v);
  void kopfDa(const VerbindungZeiger& v, beast::error_code ec);
  void beantworte(const VerbindungZeiger& v);
  void antworteEinfach(const VerbindungZeiger& v, unsigned status, std::string_view text);
  void schliesse(const VerbindungZeiger& v);
  void lieseWeg(const VerbindungZeiger& v, std::shared_ptr<std::array<char, 16384>> muell,
                std::size_t gelesen);
  void beende(const VerbindungZeiger& v);
  void nachAntwort(const VerbindungZeiger& v, bool weiter);
  bool wartetAufKoerper(const VerbindungZeiger& v);
  void koerperGelesen(const VerbindungZeiger& v);
  Antwortplan bearbeite(const VerbindungZeiger& v);
};

void Server::Innen::nimmAn() {
  annehmer.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !annehmer.is_open()) return;
    if (ec) {
      // Out of descriptors or memory: free a descriptor held by a waiting connection, wait a
      // little (longer each time) and try again.
      using namespace std::chrono_literals;
      if (ec == asio::error::no_descriptors ||
          ec == boost::system::errc::too_many_files_open_in_system) {
        std::lock_guard sperre(mu);
        verdraengeAeltesten();
      }
      pausenDauer = pausenDauer.count() == 0 ? 5ms : std::min<std::chrono::milliseconds>(pausenDauer * 2, 200ms);
      pause.expires_after(pausenDauer);
      pause.async_wait([this](beast::error_code fehler) {
        if (!fehler && annehmer.is_open()) nimmAn();
      });
      return;
    }
    pausenDauer = std::chrono::milliseconds(0);
    VerbindungZeiger v;
    {
      std::lock_guard sperre(mu);
      // At the cap the connection that has waited longest for a request head makes room; when
      // every connection is busy with a request, the new one is closed at once.
      if (!stoppt && aktive >= einstellungen.hoechstVerbindungen) verdraengeAeltesten();
      if (!stoppt && aktive < einstellungen.hoechstVerbindungen) {
        v = std::make_shared<HttpVerbindung>(std::move(socket));
        alle.push_back(v);
        v->eintrag = std::prev(alle.end());
        ++aktive;
      }
    }
    if (v) {
      asio::dispatch(v->strom.get_executor(), [this, v] { warte(v); });
    } else {
      beast::error_code egal;
      socket.close(egal);
    }
    nimmAn();
  });
}

void Server::Innen::verdraenge(const VerbindungZeiger& v) {
  wartende.erase(v->warteplatz);
  v->wartet = false;
  v->verdraengt = true;
  --aktive;
  asio::post(v->strom.get_executor(), [v] { v->strom.close(); });
}

void Server::Innen::verdraengeAeltesten() {
  if (wartende.empty()) return;
  const VerbindungZeiger v = wartende.front();
  verdraenge(v);
}

void Server::Innen::warte(const VerbindungZeiger& v) {
  bool eingereiht = false;
  {
    std::lock_guard sperre(mu);
    if (!stoppt && !v->verdraengt) {
      wartende.push_back(v);
      v->warteplatz = std::prev(wartende.end());
      v->wartet = true;
      eingereiht = true;
    }
  }
  if (!eingereiht) {
    schliesse(v);
    return;
  }
  if (!v->erste && v->puffer.size() == 0) {
    // An idle keep-alive connection waits for its next request up to the idle time; the
    // limit for the head starts with its first byte.
    v->strom.expires_after(einstellungen.ruheFrist);
    v->strom.async_read_some(v->puffer.prepare(4096), [this, v](beast::error_code ec, std::size_t n) {
      v->puffer.commit(n);
      if (ec) {
        kopfDa(v, ec);
      } else {
        leseKopf(v);
      }
    });
    return;
  }
  leseKopf(v);
}

void Server::Innen::leseKopf(const VerbindungZeiger& v) {
  v->erste = false;
  v->parser.emplace();
  richteEin(*v->parser, einstellungen.kopfGrenze);
  v->strom.expires_after(einstellungen.kopfFrist);
  http::async_read_header(v->strom, v->puffer, *v->parser,
                          [this, v](beast::error_code ec, std::size_t) { kopfDa(v, ec); });
}

void Server::Innen::kopfDa(const VerbindungZeiger& v, beast::error_code ec) {
  v->strom.expires_never();
  bool weg = false;
  {
    std::lock_guard sperre(mu);
    weg = v->verdraengt;
    if (v->wartet) {
      wartende.erase(v->warteplatz);
      v->wartet = false;
    }
  }
  const int fehlerStatus = ec ? kopfFehlerStatus(ec) : 0;
  if (weg) {
    beende(v);
  } else if (fehlerStatus == 431) {
    antworteEinfach(v, 431, "431 Request Header Fields Too Large");
  } else if (fehlerStatus == 400) {
    antworteEinfach(v, 400, "400 Bad Request");
  } else if (ec) {
    schliesse(v);
  } else if (!arbeiter->gib([this, v] { beantworte(v); })) {
    schliesse(v);  // no handler thread to be had
  }
}

void Server::Innen::beantworte(const VerbindungZeiger& v) {
  // The handler thread is free again as soon as the reply is prepared; the strand writes it.
  asio::post(v->strom.get_executor(), [this, v, plan = bearbeite(v)] {
    // The body's deadline, if one ran, does not bound the reply.
    v->strom.expires_never();
    if (plan.nurKopf) {
      auto schreiber = std::make_shared<http::response_serializer<http::string_body>>(*plan.roh);
      http::async_write_header(v->strom, *schreiber, [this, v, plan, schreiber](beast::error_code ec, std::size_t) {
        nachAntwort(v, !ec && plan.weiter);
      });
    } else {
      http::async_write(v->strom, *plan.roh, [this, v, plan](beast::error_code ec, std::size_t) {
        nachAntwort(v, !ec && plan.weiter);
      });
    }
  });
}

void Server::Innen::nachAntwort(const VerbindungZeiger& v, bool weiter) {
  {
    std::lock_guard sperre(mu);
    if (stoppt) weiter = false;
  }
  if (weiter) {
    warte(v);
  } else {
    schliesse(v);
  }
}

void Server::Innen::antworteEinfach(const VerbindungZeiger& v, unsigned status, std::string_view text) {
  auto antwort = std::make_shared<http::response<http::string_body>>();
  antwort->result(status);
  antwort->version(11);
  antwort->set(http::field::content_type, "text/plain; charset=utf-8");
  antwort->keep_alive(false);
  antwort->body() = std::string(text);
  antwort->prepare_payload();
  v->strom.expires_after(einstellungen.kopfFrist);
  http::async_write(v->strom, *antwort,
                    [this, v, antwort](beast::error_code, std::size_t) { schliesse(v); });
}

void Server::Innen::schliesse(const VerbindungZeiger& v) {
  beast::error_code ec;
  v->strom.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (v->nachlesen && !ec) {
    // Unread request bytes would make the kernel answer the close with a reset, which can
    // destroy the reply before the client read it: read on briefly first. Meanwhile the
    // connection counts as waiting, so at the cap a new one may end it at once.
    v->nachlesen = false;
    bool weg = false;
    {
      std::lock_guard sperre(mu);
      weg = v->verdraengt;
      if (!weg && !stoppt) {
        wartende.push_back(v);
        v->warteplatz = std::prev(wartende.end());
        v->wartet = true;
      }
    }
    if (!weg) {
      v->strom.expires_after(std::chrono::milliseconds(500));
      lieseWeg(v, std::make_shared<std::array<char, 16384>>(), 0);
      return;
    }
  }
  beende(v);
}

void Server::Innen::lieseWeg(const VerbindungZeiger& v, std::shared_ptr<std::array<char, 16384>> muell,
                             std::size_t gelesen) {
  if (gelesen >= kNachlesen) {
    beende(v);
    return;
  }
  auto puffer = asio::buffer(*muell);
  v->strom.async_read_some(puffer, [this, v, muell = std::move(muell), gelesen](
                                       beast::error_code ec, std::size_t n) mutable {
    if (ec) {
      beende(v);
    } else {
      lieseWeg(v, std::move(muell), gelesen + n);
    }
  });
}

void Server::Innen::beende(const VerbindungZeiger& v) {
  v->strom.close();
  {
    std::lock_guard sperre(mu);
    if (v->wartet) {
      wartende.erase(v->warteplatz);
      v->wartet = false;
    }
    if (v->offen) {
      v->offen = false;
      alle.erase(v->eintrag);
      if (!v->verdraengt) --aktive;
    }
  }
  cv.notify_all();
}

bool Server::Innen::wartetAufKoerper(const VerbindungZeiger& v) {
  std::lock_guard sperre(mu);
  if (v->verdraengt) return false;
  wartende.push_back(v);
  v->warteplatz = std::prev(wartende.end());
  v->wartet = true;
  v->imKoerper = true;
  return true;
}

void Server::Innen::koerperGelesen(const VerbindungZeiger& v) {
  std::lock_guard sperre(mu);
  if (v->wartet) {
    wartende.erase(v->warteplatz);
    v->wartet = false;
  }
  v->imKoerper = false;
}

Antwortplan Server::Innen::bearbeite(const VerbindungZeiger& v) {
  auto& parser = *v->parser;
  const auto& kopfteil = parser.get();
  Anfrage anfrage = anfrageAus(kopfteil);
  const bool nurKopf = kopfteil.method() == http::verb::head;
  const unsigned version = kopfteil.version();
  const bool bleibt = kopfteil.keep_alive();
  const bool erwartetWeiter = version >= 11 && beast::iequals(kopfteil[http::field::expect], "100-continue");

  const Handler* handler = nullptr;
  Vorab vorab = pruefeRahmen(kopfteil);
  if (vorab.status == 0) {
    vorab = leite(router, anfrage, std::string_view(kopfteil.target().data(), kopfteil.target().size()), handler);
  }

  // The body, read only when and as far as the handler asks. All of it must arrive within the
  // head's time, counted from the first read; while the connection waits for it, it counts as
  // waiting, so at the cap a new connection can displace it (the read then fails).
  bool uhrLaeuft = false;
  bool gelesen = false;
  bool kaputt = false;
  bool weiterGesendet = false;
  std::expected<std::string, std::string> koerper;
  auto mitFrist = [&](auto start) -> beast::error_code {
    if (!wartetAufKoerper(v)) return asio::error::operation_aborted;
    const auto ec = fuehreAus(*v, [&](auto fertig) {
      if (!uhrLaeuft) {
        v->strom.expires_after(einstellungen.kopfFrist);
        uhrLaeuft = true;
      }
      start(fertig);
    });
    koerperGelesen(v);
    return ec;
  };
  auto lies = [&](std::size_t grenze, std::string* ziel) -> beast::error_code {
    std::size_t schon = 0;
    char stueck[16384];
    while (!parser.is_done() && schon < grenze) {
      const std::size_t mehr = std::min(sizeof stueck, grenze - schon);
      parser.get().body().data = stueck;
      parser.get().body().size = mehr;
      const auto ec = mitFrist([&](auto fertig) { http::async_read(v->strom, v->puffer, parser, fertig); });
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
      const auto ec = mitFrist([&](auto fertig) {
        asio::async_write(v->strom, asio::buffer(kWeiter.data(), kWeiter.size()), fertig);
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
      // A handler must not throw; if one does, the request gets the error envelope and the
      // connection goes on like after any reply.
      antwort = fehler(500, "intern", "Interner Fehler.");
    }
  } else {
    antwort.status = vorab.status;
    antwort.koerper = std::move(vorab.koerper);
    art = vorab.art;
  }

  // A request the server could not frame or read ends its connection after the reply, and so
  // does a refused one; a body nobody asked for because the request was refused or answered by
  // the server itself is not waited for.
  bool schliessen = kaputt || antwort.schliessen || vorab.status == 400 || vorab.status == 501;
  bool& nachlesen = v->nachlesen;
  if (vorab.status == 400 || vorab.status == 501) nachlesen = true;
  if (!parser.is_done() && !kaputt) {
    if (erwartetWeiter && !weiterGesendet) {
      schliessen = true;  // the client has not sent the body and will not
    } else if (vorab.status != 0 || antwort.schliessen) {
      schliessen = true;
      nachlesen = true;
    } else if (lies(kNachlesen, nullptr) || !parser.is_done()) {
      // The rest of a body the handler left is read (within the body's time and kNachlesen
      // bytes) so the connection can carry the next request; beyond either it ends.
      schliessen = true;
      nachlesen = true;
    }
  }
  {
    std::lock_guard sperre(mu);
    if (stoppt) schliessen = true;
  }

  Antwortplan plan;
  plan.roh = std::make_shared<http::response<http::string_body>>();
  auto& roh = *plan.roh;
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
  plan.nurKopf = nurKopf;
  plan.weiter = bleibt && !schliessen;
  return plan;
}

Server::Server(std::unique_ptr<Innen> innen) : innen_(std::move(innen)) {}

std::expected<std::unique_ptr<Server>, std::string> Server::lausche(
    std::int64_t port, ServerEinstellungen einstellungen) {
  if (port < 0 || port > 65535) {
    return std::unexpected("listen tcp 127.0.0.1:" + std::to_string(port) + ": invalid port");
  }
  auto innen = std::make_unique<Innen>();
  innen->einstellungen = einstellungen;
  if (innen->einstellungen.hoechstVerbindungen == 0) innen->einstellungen.hoechstVerbindungen = 1;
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
  auto* i = innen_.get();
  i->router = std::move(router);
  i->arbeiter = std::make_unique<Arbeiter>(i->einstellungen.hoechstVerbindungen, kArbeiterRuhe);
  i->arbeitHalten.emplace(i->ioc.get_executor());
  asio::post(i->annehmer.get_executor(), [i] { i->nimmAn(); });
  for (int k = 0; k < kEaFaeden; ++k) i->ea.emplace_back([i] { i->ioc.run(); });
}

bool Server::herunterfahren(std::chrono::milliseconds frist) {
  auto* i = innen_.get();
  const auto bis = std::chrono::steady_clock::now() + frist;
  std::unique_lock sperre(i->mu);
  if (!i->stoppt) {
    i->stoppt = true;
    asio::post(i->annehmer.get_executor(), [i] {
      beast::error_code ec;
      i->annehmer.close(ec);
      i->pause.cancel();
    });
  }
  // Connections waiting for a request are closed; the requests in progress (also those
  // waiting for their body, within its time) end after their reply.
  for (auto it = i->wartende.begin(); it != i->wartende.end();) {
    const VerbindungZeiger v = *it++;
    if (!v->imKoerper) i->verdraenge(v);
  }
  return i->cv.wait_until(sperre, bis, [i] { return i->alle.empty(); });
}

std::size_t Server::offeneVerbindungen() {
  std::lock_guard sperre(innen_->mu);
  return innen_->alle.size();
}

Server::~Server() {
  auto* i = innen_.get();
  herunterfahren(std::chrono::milliseconds(0));
  {
    std::lock_guard sperre(i->mu);
    for (auto& w : i->alle) {
      if (auto v = w.lock()) asio::post(v->strom.get_executor(), [v] { v->strom.close(); });
    }
  }
  // The handlers in progress finish (their socket operations fail); then the IO threads end.
  i->arbeiter.reset();
  i->arbeitHalten.reset();
  i->ioc.stop();
  for (auto& f : i->ea) f.join();
  std::lock_guard sperre(i->mu);
  i->wartende.clear();
  i->alle.clear();
}

}  // namespace talsteg
