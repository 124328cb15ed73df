#include "auge/plattform/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace auge::wayland {
namespace {

using namespace std::chrono_literals;

// A socket in a temporary folder that answers one connection with a scripted byte string
// (after reading the request) and then keeps it open until the test ends.
class FalscherCompositor {
 public:
  explicit FalscherCompositor(std::string antwort) {
    char vorlage[] = "/tmp/auge-ipc-test-XXXXXX";
    ordner_ = mkdtemp(vorlage);
    pfad_ = ordner_ + "/ipc.sock";
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, pfad_.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    faden_ = std::thread([this, antwort = std::move(antwort)] {
      int k = accept(fd_, nullptr, nullptr);
      if (k < 0) return;
      char kopf[14];
      if (recv(k, kopf, sizeof kopf, MSG_WAITALL) == sizeof kopf) {
        send(k, antwort.data(), antwort.size(), MSG_NOSIGNAL);
      }
      while (!ende_) std::this_thread::sleep_for(5ms);
      close(k);
    });
  }
  ~FalscherCompositor() {
    ende_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    faden_.join();
    std::filesystem::remove_all(ordner_);
  }
  const std::string& pfad() const { return pfad_; }

 private:
  std::string ordner_;
  std::string pfad_;
  int fd_ = -1;
  std::atomic<bool> ende_{false};
  std::thread faden_;
};

std::string nachricht(std::uint32_t typ, const std::string& nutzlast, std::uint32_t laenge) {
  std::string s = "i3-ipc";
  s.append(reinterpret_cast<const char*>(&laenge), 4);
  s.append(reinterpret_cast<const char*>(&typ), 4);
  return s + nutzlast;
}

std::string nachricht(std::uint32_t typ, const std::string& nutzlast) {
  return nachricht(typ, nutzlast, static_cast<std::uint32_t>(nutzlast.size()));
}

TEST(SwayIpc, UnbrauchbareAntwortenGebenNichtsUndHaltenNichtAuf) {
  struct Fall {
    const char* name;
    std::string antwort;
    bool baum;  // whether a tree comes back
  };
  const Fall faelle[] = {
      {"gültiger Baum", nachricht(4, R"({"id":1,"type":"root","nodes":[]})"), true},
      {"falsche Kennung", "i3-ipx" + nachricht(4, "{}").substr(6), false},
      {"falscher Typ", nachricht(0, "{}"), false},
      {"kein JSON", nachricht(4, "{nicht json"), false},
      {"Länge weit über der Grenze", nachricht(4, "{}", 0xFFFFFFF0u), false},
      {"abgeschnittener Körper, Verbindung bleibt offen", nachricht(4, "{}", 500), false},
      {"keine Antwort", "", false},
  };
  for (const Fall& f : faelle) {
    FalscherCompositor server(f.antwort);
    auto ipc = SwayIpc::verbinde(server.pfad());
    ASSERT_NE(ipc, nullptr) << f.name;
    auto beginn = std::chrono::steady_clock::now();
    auto baum = ipc->baum();
    EXPECT_EQ(baum.has_value(), f.baum) << f.name;
    // Every exchange is bounded (one second, and one more try on a new connection).
    EXPECT_LT(std::chrono::steady_clock::now() - beginn, 5s) << f.name;
  }
  EXPECT_EQ(SwayIpc::verbinde("/nicht/da/ipc.sock"), nullptr);
}

}  // namespace
}  // namespace auge::wayland
