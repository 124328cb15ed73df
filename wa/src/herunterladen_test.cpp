// Media downloads against hostile urls and bodies: only the announced media server is ever
// contacted, nothing a url carries reaches the request line, and a huge body stops at the limit.
#include "herunterladen.h"

#include <gtest/gtest.h>

#include <fstream>

#include "attrappe.h"
#include "geraet.h"
#include "testhilfe.h"
#include "wa/client.h"
#include "wa/media.h"

namespace wa {
namespace {

using namespace std::chrono_literals;
using test::Attrappe;

TEST(MedienPfad, NurPfadeAufDerAngekuendigtenAdresse) {
  const std::string adresse = "127.0.0.1:4000";
  const std::string fremd = "media url refused: not the service's media address";
  const std::string zeichen = "media url refused: characters not allowed in a url";
  struct Fall {
    std::string url;
    std::string erwartet;  // the path, or the error
  };
  const Fall faelle[] = {
      {"http://127.0.0.1:4000/m/ab12", "/m/ab12"},
      {"http://127.0.0.1:4000/m/ab12?v=1&x=%41", "/m/ab12?v=1&x=%41"},
      {"http://10.0.0.7:4000/m/ab12", fremd},
      {"http://localhost:4000/m/ab12", fremd},
      {"http://127.0.0.1:4001/m/ab12", fremd},
      {"http://127.0.0.1/m/ab12", fremd},
      {"http://127.0.0.1:4000", fremd},
      {"https://127.0.0.1:4000/m/ab12", fremd},
      {"HTTP://127.0.0.1:4000/m/ab12", fremd},
      {"file:///etc/passwd", fremd},
      {"//127.0.0.1:4000/m/ab12", fremd},
      {"http://nutzer:geheim@127.0.0.1:4000/m/ab12", fremd},
      {"http://127.0.0.1:4000@10.0.0.7:80/m/ab12", fremd},
      {"http://127.0.0.1:4000\\@10.0.0.7/m/ab12", fremd},
      {"http://[::1]:4000/m/ab12", fremd},
      {"http://[::ffff:127.0.0.1]:4000/m/ab12", fremd},
      {"http://127.0.0.1:4000/m/a\r\nGET /admin HTTP/1.1\r\nHost: x", zeichen},
      {"http://127.0.0.1:4000/m/a\nX: y", zeichen},
      {"http://127.0.0.1:4000/m/a b", zeichen},
      {"http://127.0.0.1:4000/m/a\tb", zeichen},
      {std::string("http://127.0.0.1:4000/m/a\0b", 27), zeichen},
      {"http://127.0.0.1:4000/m/a#teil", zeichen},
      {"http://127.0.0.1:4000/m/a%0d%0aGET%20/admin", zeichen},
      {"http://127.0.0.1:4000/m/a%0D%0A", zeichen},
      {"http://127.0.0.1:4000/m/a%00", zeichen},
      {"http://127.0.0.1:4000/m/a%7f", zeichen},
      {"http://127.0.0.1:4000/m/a%zz", zeichen},
      {"http://127.0.0.1:4000/m/a%4", zeichen},
      {"http://127.0.0.1:4000/m/\xc3\xbc", zeichen},
      {"http://127.0.0.1:4000/m/<a>", zeichen},
  };
  for (const auto& f : faelle) {
    auto pfad = intern::medienPfad(f.url, adresse);
    EXPECT_EQ(pfad ? *pfad : pfad.error().message, f.erwartet) << f.url;
  }
  EXPECT_EQ(intern::medienPfad("http://127.0.0.1:4000/m/ab12", "").error().message,
            "no media address: the service has announced none");
}

// Reads an HTTP request head; false when the peer went away first.
bool leseKopf(int fd) {
  std::string kopf;
  char c;
  while (kopf.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return false;
    kopf.push_back(c);
  }
  return true;
}

// Resident memory of this process in bytes.
std::uint64_t resident() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t gesamt = 0, seiten = 0;
  statm >> gesamt >> seiten;
  return seiten * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A linked client logged in at a scripted service that announces `medien` as its media address.
class Herunterladen : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Container::open(ordner_.sitzung(), noopLogger());
    ASSERT_TRUE(c);
    container_ = *c;
    geraet_ = std::dynamic_pointer_cast<intern::Geraet>(*container_->getFirstDevice());
    ASSERT_TRUE(geraet_->gekoppelt(*parseJid("4917011:4@s.whatsapp.net"), Jid{}, ""));
  }

  // A new client, logged in at a new service.
  void verbinde(const std::string& medienAdresse) {
    klient_.reset();
    klient_ = Client::create(geraet_, noopLogger());
    dienst_ = std::make_unique<Attrappe>([medienAdresse](int fd, int) {
      if (!Attrappe::lies(fd)) return;
      proto::ServerFrame f;
      f.mutable_connected()->set_mediahost(medienAdresse);
      Attrappe::schreib(fd, f);
      Attrappe::bisZu(fd);
    });
    ::setenv("WA_DIENST", dienst_->adresse().c_str(), 1);
    ASSERT_TRUE(klient_->connect());
  }

  static proto::AudioMessage audio(const std::string& url) {
    proto::AudioMessage a;
    a.set_url(url);
    a.set_mediakey(std::string(32, 'k'));
    return a;
  }

  test::TempOrdner ordner_;
  std::shared_ptr<Container> container_;
  std::shared_ptr<intern::Geraet> geraet_;
  std::unique_ptr<Attrappe> dienst_;
  std::unique_ptr<Client> klient_;
};

TEST_F(Herunterladen, FremdeUndVerboteneUrlsOeffnenKeineVerbindung) {
  // The server answers every request it gets with a reason text of its own choosing.
  Attrappe medien([](int fd, int) {
    if (leseKopf(fd)) Attrappe::roh(fd, "HTTP/1.1 404 Port 22 offen: SSH-2.0-OpenSSH\r\nContent-Length: 0\r\n\r\n");
  });
  Attrappe fremd([](int fd, int) {
    if (leseKopf(fd)) Attrappe::roh(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  verbinde(medien.adresse());
  const std::string port = medien.adresse().substr(medien.adresse().find(':') + 1);
  const std::string urls[] = {
      "http://" + fremd.adresse() + "/m/ab12",
      "http://localhost:" + port + "/m/ab12",
      "http://[::1]:" + port + "/m/ab12",
      "http://x@" + medien.adresse() + "/m/ab12",
      "http://" + medien.adresse() + "/m/a HTTP/1.1\r\nHost: x\r\n\r\nGET /zweite",
      "http://" + medien.adresse() + "/m/a%0d%0aGET%20/zweite",
  };
  for (const auto& url : urls) {
    auto r = klient_->download(Context::withTimeout(5s), audio(url), 1000);
    ASSERT_FALSE(r) << url;
    EXPECT_TRUE(r.error().message.starts_with("media url refused: ")) << r.error().message;
  }
  EXPECT_EQ(medien.verbindungen(), 0);
  EXPECT_EQ(fremd.verbindungen(), 0);

  // A path on the announced server is fetched there; its error names the status only.
  auto r = klient_->download(Context::withTimeout(5s), audio("http://" + medien.adresse() + "/m/ab12"), 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "media download failed: HTTP 404");
  EXPECT_EQ(medien.verbindungen(), 1);
}

TEST_F(Herunterladen, OhneAngekuendigteAdresseKeinDownload) {
  Attrappe medien([](int fd, int) {
    if (leseKopf(fd)) Attrappe::roh(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  verbinde("");
  auto r = klient_->download(Context::withTimeout(5s), audio("http://" + medien.adresse() + "/m/ab12"), 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no media address: the service has announced none");
  EXPECT_EQ(medien.verbindungen(), 0);
}

// ThreadSanitizer keeps shadow memory of about four bytes for every byte the program touches.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSpielraum = 8;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::uint64_t kSpielraum = 8;
#else
constexpr std::uint64_t kSpielraum = 4;
#endif
#else
constexpr std::uint64_t kSpielraum = 4;
#endif

// A 300 MiB body against a 25 MiB limit, announced by its length or not: the download stops at
// the limit, and the process's resident memory never grows by much more than the limit.
TEST_F(Herunterladen, RiesigerKoerperEndetAnDerGrenzeOhneIhnZuHalten) {
  constexpr std::uint64_t koerper = 300ull << 20;
  constexpr std::uint64_t grenze = 25ull << 20;
  for (const bool mitLaenge : {true, false}) {
    SCOPED_TRACE(mitLaenge ? "Content-Length" : "bis zum Ende der Verbindung");
    std::atomic<std::uint64_t> gesendet{0};
    Attrappe medien([&](int fd, int) {
      if (!leseKopf(fd)) return;
      Attrappe::roh(fd, mitLaenge ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(koerper) + "\r\n\r\n"
                                  : std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
      const std::string stueck(1 << 20, 'x');
      for (std::uint64_t i = 0; i < koerper; i += stueck.size()) {
        if (::send(fd, stueck.data(), stueck.size(), MSG_NOSIGNAL) <= 0) return;
        gesendet += stueck.size();
      }
    });
    verbinde(medien.adresse());

    const std::uint64_t vorher = resident();
    std::atomic<bool> fertig{false};
    std::atomic<std::uint64_t> spitze{vorher};
    std::thread messer([&] {
      while (!fertig) {
        spitze = std::max<std::uint64_t>(spitze, resident());
        std::this_thread::sleep_for(1ms);
      }
    });
    auto r = klient_->download(Context::withTimeout(60s), audio("http://" + medien.adresse() + "/m/gross"), grenze);
    fertig = true;
    messer.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, errMediaTooLarge);
    EXPECT_LT(gesendet.load(), koerper / 2);
    EXPECT_LT(spitze - vorher, kSpielraum * grenze) << "resident memory grew by " << ((spitze - vorher) >> 20) << " MiB";
  }
}

}  // namespace
}  // namespace wa
