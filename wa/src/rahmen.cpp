// Length-prefixed protobuf frames over plain POSIX sockets.
#include "rahmen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

namespace wa::intern {

namespace {

using Uhr = std::chrono::steady_clock;
constexpr auto scheibe = std::chrono::milliseconds(50);

std::string systemText(int fehler) { return std::strerror(fehler); }

// Waits until fd is ready for `ereignis`: 1 ready, 0 deadline passed, -1 abandoned, -2 error.
int warte(int fd, short ereignis, Frist frist, const Weiter& weiter) {
  for (;;) {
    if (weiter && !weiter()) return -1;
    auto dauer = std::chrono::milliseconds(-1);
    if (frist) {
      auto rest = std::chrono::ceil<std::chrono::milliseconds>(*frist - Uhr::now());
      if (rest.count() <= 0) return 0;
      dauer = rest;
    }
    if (weiter && (dauer.count() < 0 || dauer > scheibe)) dauer = scheibe;
    pollfd p{fd, ereignis, 0};
    int n = ::poll(&p, 1, static_cast<int>(dauer.count()));
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return -2;
  }
}

std::expected<void, Lesefehler> leseGenau(int fd, char* ziel, std::size_t laenge, bool mitten, Frist frist,
                                          const Weiter& weiter) {
  std::size_t gelesen = 0;
  while (gelesen < laenge) {
    if (frist || weiter) {
      int w = warte(fd, POLLIN, frist, weiter);
      if (w == 0) return std::unexpected(Lesefehler{Lesefehler::Art::Zeit, "timed out waiting for the service"});
      if (w == -1) return std::unexpected(Lesefehler{Lesefehler::Art::Abbruch, "connection attempt abandoned"});
    }
    ssize_t n = ::recv(fd, ziel + gelesen, laenge - gelesen, 0);
    if (n > 0) {
      gelesen += static_cast<std::size_t>(n);
      mitten = true;
    } else if (n == 0) {
      if (mitten) return std::unexpected(Lesefehler{Lesefehler::Art::Kaputt, "connection closed in the middle of a frame"});
      return std::unexpected(Lesefehler{Lesefehler::Art::Ende, "connection closed by the service"});
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(Lesefehler{Lesefehler::Art::System, systemText(errno)});
    }
  }
  return {};
}

}  // namespace

void Fd::beende() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Fd::schliesse() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::pair<std::string, std::string>> dienstAdresse() {
  const char* wert = std::getenv("WA_DIENST");
  if (!wert || !*wert) return fail("WA_DIENST is not set");
  std::string_view text = wert;
  auto doppelpunkt = text.rfind(':');
  if (doppelpunkt == std::string_view::npos || doppelpunkt == 0 || doppelpunkt + 1 == text.size())
    return fail(fmt::format("WA_DIENST {:?} is not host:port", text));
  return std::pair{std::string(text.substr(0, doppelpunkt)), std::string(text.substr(doppelpunkt + 1))};
}

Result<Fd> verbindeTcp(const std::string& host, const std::string& port, Frist frist, const Weiter& weiter) {
  addrinfo hinweis{};
  hinweis.ai_family = AF_UNSPEC;
  hinweis.ai_socktype = SOCK_STREAM;
  hinweis.ai_flags = AI_NUMERICSERV;
  addrinfo* liste = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hinweis, &liste); rc != 0)
    return fail(fmt::format("cannot resolve service address {}:{}: {}", host, port, ::gai_strerror(rc)));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> frei(liste, ::freeaddrinfo);

  std::string letzter = "no address";
  for (auto* a = liste; a; a = a->ai_next) {
    Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!fd) return fail(fmt::format("socket: {}", systemText(errno)));
    int rc = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      letzter = systemText(errno);
      continue;
    }
    if (rc != 0) {
      int w = warte(fd.get(), POLLOUT, frist, weiter);
      if (w == 0) return fail("timed out connecting to the service");
      if (w == -1) return fail("connection attempt abandoned");
      int fehler = 0;
      socklen_t laenge = sizeof fehler;
      ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &fehler, &laenge);
      if (fehler != 0) {
        letzter = systemText(fehler);
        continue;
      }
    }
    // Blocking from here on; a peer that stops reading cannot hold a writer forever.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    timeval zeit{15, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &zeit, sizeof zeit);
    int eins = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);
    return fd;
  }
  return fail(fmt::format("cannot connect to the service at {}:{}: {}", host, port, letzter));
}

Result<void> schreibeRahmen(int fd, const proto::ClientFrame& rahmen) {
  std::string daten;
  if (!rahmen.SerializeToString(&daten)) return fail("cannot encode frame");
  if (daten.size() > maxRahmen) return fail("frame too large");
  auto laenge = htonl(static_cast<std::uint32_t>(daten.size()));
  daten.insert(0, reinterpret_cast<const char*>(&laenge), 4);
  std::size_t geschrieben = 0;
  while (geschrieben < daten.size()) {
    ssize_t n = ::send(fd, daten.data() + geschrieben, daten.size() - geschrieben, MSG_NOSIGNAL);
    if (n > 0) {
      geschrieben += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return fail(fmt::format("cannot write to the service: {}", systemText(errno)));
    }
  }
  return {};
}

std::expected<proto::ServerFrame, Lesefehler> leseRahmen(int fd, Frist frist, const Weiter& weiter) {
  std::uint32_t laenge = 0;
  if (auto r = leseGenau(fd, reinterpret_cast<char*>(&laenge), 4, false, frist, weiter); !r)
    return std::unexpected(r.error());
  laenge = ntohl(laenge);
  if (laenge > maxRahmen)
    return std::unexpected(Lesefehler{Lesefehler::Art::Kaputt, fmt::format("frame of {} bytes is too large", laenge)});
  std::string daten(laenge, '\0');
  if (auto r = leseGenau(fd, daten.data(), laenge, true, frist, weiter); !r) return std::unexpected(r.error());
  proto::ServerFrame rahmen;
  if (!rahmen.ParseFromString(daten))
    return std::unexpected(Lesefehler{Lesefehler::Art::Kaputt, "frame does not parse"});
  if (rahmen.body_case() == proto::ServerFrame::BODY_NOT_SET)
    return std::unexpected(Lesefehler{Lesefehler::Art::Kaputt, "frame without a known body"});
  return rahmen;
}

}  // namespace wa::intern
