#include "auge/plattform/wayland/sway_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace auge::wayland {

namespace {

constexpr char magie[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kopfLaenge = sizeof(magie) + 8;
constexpr std::uint32_t befehlTyp = 0;
constexpr std::uint32_t baumTyp = 4;
// A reply larger than this is not a layout tree of a real session.
constexpr std::uint32_t hoechstAntwort = 64u << 20;
constexpr auto wartezeit = std::chrono::milliseconds(1000);

using Uhr = std::chrono::steady_clock;

int restMs(Uhr::time_point ende) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now()).count();
  return rest > 0 ? static_cast<int>(rest) : 0;
}

bool schreibeAlles(int fd, const char* daten, std::size_t laenge, Uhr::time_point ende) {
  while (laenge > 0) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, restMs(ende)) <= 0) return false;
    ssize_t n = ::send(fd, daten, laenge, MSG_NOSIGNAL);
    if (n <= 0) return false;
    daten += n;
    laenge -= static_cast<std::size_t>(n);
  }
  return true;
}

bool liesAlles(int fd, char* daten, std::size_t laenge, Uhr::time_point ende) {
  while (laenge > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, restMs(ende)) <= 0) return false;
    ssize_t n = ::recv(fd, daten, laenge, 0);
    if (n <= 0) return false;
    daten += n;
    laenge -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<SwayIpc> SwayIpc::verbinde(const std::string& pfad) {
  std::unique_ptr<SwayIpc> ipc(new SwayIpc(pfad));
  if (!ipc->oeffne()) return nullptr;
  return ipc;
}

SwayIpc::~SwayIpc() {
  if (fd_ >= 0) ::close(fd_);
}

bool SwayIpc::oeffne() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  if (pfad_.empty() || pfad_.size() >= sizeof(adresse.sun_path)) return false;
  std::memcpy(adresse.sun_path, pfad_.c_str(), pfad_.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse)) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::optional<nlohmann::json> SwayIpc::frage(std::uint32_t typ, std::string_view nutzlast) {
  // A connection that broke (the compositor restarted) is opened again once.
  for (int versuch = 0; versuch < 2; ++versuch) {
    if (fd_ < 0 && !oeffne()) return std::nullopt;
    auto ende = Uhr::now() + wartezeit;
    std::string nachricht(magie, sizeof(magie));
    auto laenge = static_cast<std::uint32_t>(nutzlast.size());
    nachricht.append(reinterpret_cast<const char*>(&laenge), 4);
    nachricht.append(reinterpret_cast<const char*>(&typ), 4);
    nachricht.append(nutzlast);
    char kopf[kopfLaenge];
    if (!schreibeAlles(fd_, nachricht.data(), nachricht.size(), ende) ||
        !liesAlles(fd_, kopf, sizeof(kopf), ende) ||
        std::memcmp(kopf, magie, sizeof(magie)) != 0) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    std::uint32_t antwortLaenge = 0;
    std::uint32_t antwortTyp = 0;
    std::memcpy(&antwortLaenge, kopf + sizeof(magie), 4);
    std::memcpy(&antwortTyp, kopf + sizeof(magie) + 4, 4);
    std::string antwort(antwortLaenge <= hoechstAntwort ? antwortLaenge : 0, '\0');
    if (antwortLaenge > hoechstAntwort || antwortTyp != typ ||
        !liesAlles(fd_, antwort.data(), antwort.size(), ende)) {
      ::close(fd_);
      fd_ = -1;
      return std::nullopt;
    }
    auto json = nlohmann::json::parse(antwort, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
  }
  return std::nullopt;
}

std::optional<nlohmann::json> SwayIpc::baum() { return frage(baumTyp, ""); }

bool SwayIpc::befehl(std::string_view befehl) {
  auto antwort = frage(befehlTyp, befehl);
  if (!antwort || !antwort->is_array() || antwort->empty()) return false;
  for (const auto& teil : *antwort) {
    auto it = teil.find("success");
    if (!teil.is_object() || it == teil.end() || !it->is_boolean() || !it->get<bool>()) return false;
  }
  return true;
}

}  // namespace auge::wayland
