#include "wa/dienst/medien.h"

#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "wa/dienst/zufall.h"

namespace wa::dienst {

namespace beast = boost::beast;
namespace http = beast::http;

class MedienServer::Sitzung : public std::enable_shared_from_this<Sitzung> {
 public:
  Sitzung(asio::ip::tcp::socket socket, MedienServer& server)
      : strom_(std::move(socket)), server_(server) {}

  void lies() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(64 * 1024);
    http::async_read(strom_, puffer_, *parser_,
                     [selbst = shared_from_this()](beast::error_code fehler, std::size_t) {
                       selbst->gelesen(fehler);
                     });
  }

  void schliesse() {
    beast::error_code ignoriert;
    strom_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignoriert);
    strom_.socket().close(ignoriert);
  }

 private:
  void gelesen(beast::error_code fehler) {
    if (fehler) {
      ende();
      return;
    }
    const auto& anfrage = parser_->get();
    antwort_ = {};
    antwort_.version(anfrage.version());
    antwort_.keep_alive(anfrage.keep_alive());
    antwort_.set(http::field::server, "wa-dienst");
    std::string_view ziel(anfrage.target().data(), anfrage.target().size());
    auto datei = server_.dateien_.end();
    if (ziel.starts_with("/m/")) datei = server_.dateien_.find(ziel.substr(3));
    if (anfrage.method() != http::verb::get && anfrage.method() != http::verb::head) {
      antwort_.result(http::status::method_not_allowed);
      antwort_.set(http::field::allow, "GET, HEAD");
    } else if (datei == server_.dateien_.end()) {
      antwort_.result(http::status::not_found);
      antwort_.set(http::field::content_type, "text/plain; charset=utf-8");
      antwort_.body() = "not found\n";
    } else {
      antwort_.result(http::status::ok);
      antwort_.set(http::field::content_type, "application/octet-stream");
      if (anfrage.method() == http::verb::get) antwort_.body() = datei->second;
    }
    antwort_.prepare_payload();
    if (anfrage.method() == http::verb::head && datei != server_.dateien_.end()) {
      antwort_.content_length(datei->second.size());
    }
    http::async_write(strom_, antwort_,
                      [selbst = shared_from_this()](beast::error_code schreibFehler, std::size_t) {
                        if (schreibFehler || !selbst->antwort_.keep_alive()) {
                          selbst->ende();
                          return;
                        }
                        selbst->lies();
                      });
  }

  void ende() {
    schliesse();
    server_.sitzungen_.erase(shared_from_this());
  }

  beast::tcp_stream strom_;
  MedienServer& server_;
  beast::flat_buffer puffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> antwort_;
};

std::expected<std::unique_ptr<MedienServer>, std::string> MedienServer::starte(
    asio::io_context& io, std::uint16_t port) {
  boost::system::error_code fehler;
  asio::ip::tcp::acceptor annehmer(io);
  asio::ip::tcp::endpoint ort(asio::ip::address_v4::loopback(), port);
  annehmer.open(ort.protocol(), fehler);
  if (!fehler) annehmer.bind(ort, fehler);
  if (!fehler) annehmer.listen(asio::socket_base::max_listen_connections, fehler);
  if (fehler) return std::unexpected(fehler.message());
  std::unique_ptr<MedienServer> server(new MedienServer(std::move(annehmer)));
  server->nimmAn();
  return server;
}

MedienServer::MedienServer(asio::ip::tcp::acceptor annehmer)
    : annehmer_(std::move(annehmer)), port_(annehmer_.local_endpoint().port()) {}

void MedienServer::nimmAn() {
  annehmer_.async_accept([this](boost::system::error_code fehler, asio::ip::tcp::socket socket) {
    if (beendet_) return;
    if (!fehler) {
      auto sitzung = std::make_shared<Sitzung>(std::move(socket), *this);
      sitzungen_.insert(sitzung);
      sitzung->lies();
    }
    nimmAn();
  });
}

std::string MedienServer::lege(std::string datei) {
  std::string id = zufallHex(16);
  dateien_.emplace(id, std::move(datei));
  return "/m/" + id;
}

void MedienServer::beende() {
  beendet_ = true;
  boost::system::error_code ignoriert;
  annehmer_.close(ignoriert);
  for (const auto& sitzung : sitzungen_) sitzung->schliesse();
  sitzungen_.clear();
}

}  // namespace wa::dienst
