// The HTTP server in-process, with routes of its own: routing, keep-alive, the lazy body,
// malformed and hostile requests, the head and body limits, the cap on connections, the idle
// timeout, the shutdown, and that no thread or descriptor is left behind.
#include "talsteg/api/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <sys/resource.h>
#include <future>
#include <mutex>

#include "talsteg/api/deskriptoren.h"
#include "talsteg/api/wache.h"
#include "talsteg/bruecke/testhilfe.h"

namespace talsteg {
namespace {

using namespace std::chrono_literals;
using test::anfrage;
using test::sendeRoh;
using test::zerlegeAntwort;

int zahlIn(const char* ordner) {
  int n = 0;
  if (DIR* d = ::opendir(ordner)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

int zahlDerDeskriptoren() { return zahlIn("/proc/self/fd") - 1; }  // without opendir's own

int zahlDerFaeden() { return zahlIn("/proc/self/task"); }

const std::string kHost = "x";
const std::string kToken(32, 't');

// Every reply on a connection until the server closes it (or the time is up), and whether it
// closed it.
struct Verlauf {
  std::vector<test::HttpAntwort> antworten;
  bool geschlossen = false;
};

Verlauf leseVerlauf(int fd, std::chrono::milliseconds frist) {
  Verlauf verlauf;
  std::string alles;
  const auto bis = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < bis) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char stueck[16384];
    const ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n <= 0) {
      verlauf.geschlossen = true;
      break;
    }
    alles.append(stueck, static_cast<std::size_t>(n));
  }
  std::size_t verbraucht = 0;
  while (auto a = zerlegeAntwort(alles, &verbraucht)) {
    verlauf.antworten.push_back(*a);
    alles.erase(0, verbraucht);
  }
  return verlauf;
}

// Sends bytes on a new connection and keeps it open; -1 on failure.
int sendeUndHalte(int port, const std::string& roh) {
  const int fd = test::verbinde(port);
  if (fd >= 0) ::send(fd, roh.data(), roh.size(), MSG_NOSIGNAL);
  return fd;
}

struct ServerTest : ::testing::Test {
  // ThreadSanitizer starts a helper thread with the process's first thread; let that happen
  // before a test counts threads.
  void SetUp() override { std::thread([] {}).join(); }

  std::atomic<int> laufend{0};
  std::promise<void> freigabe;
  std::shared_future<void> freigegeben = freigabe.get_future().share();
  std::unique_ptr<Server> server;
  int port = 0;

  void starte(ServerEinstellungen einstellungen = {}) {
    auto s = Server::lausche(0, einstellungen);
    ASSERT_TRUE(s.has_value()) << s.error();
    server = std::move(*s);
    port = server->port();
    Router router;
    router.push_back({"/echo", [](Anfrage& a) {
                        auto k = a.leseKoerper(1 << 20);
                        if (!k) return fehler(400, "koerper", k.error());
                        return antworte(200, gemeinsam::karte({{"koerper", k ? *k : "FEHLER " + k.error()},
                                                              {"methode", a.methode},
                                                              {"q", std::string(parameter(a, "q").value_or(""))}}));
                      }});
    router.push_back({"/json", [](Anfrage& a) {
                        std::string text;
                        if (auto f = leseJSON(a, {{"text", &text}})) return fehler(400, "eingabe", *f);
                        return antworte(200, gemeinsam::karte({{"laenge", text.size()}}));
                      }});
    router.push_back({"/still", [](Anfrage&) { return antworte(200, gemeinsam::Json::object()); }});
    router.push_back({"/langsam", [this](Anfrage&) {
                        ++laufend;
                        freigegeben.wait();
                        return antworte(200, gemeinsam::karte({{"fertig", true}}));
                      }});
    router.push_back({"/wirft", [](Anfrage&) -> Antwort { throw std::runtime_error("kaputt"); }});
    router.push_back({"/bewacht", bewacht(kHost, kToken, "POST", [](Anfrage& a) {
                        auto k = a.leseKoerper(1 << 20);
                        return antworte(200, gemeinsam::karte({{"laenge", k ? k->size() : 0}}));
                      })});
    server->bediene(std::move(router));
  }
};

TEST_F(ServerTest, KeepAliveMehrereAnfragenAufEinerVerbindung) {
  starte();
  const int fd = test::verbinde(port);
  std::string alles;
  for (int i = 0; i < 3; ++i) {
    const std::string roh = "POST /echo?q=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    ASSERT_EQ(::send(fd, roh.data(), roh.size(), MSG_NOSIGNAL), static_cast<ssize_t>(roh.size()));
    std::size_t verbraucht = 0;
    std::optional<test::HttpAntwort> a;
    test::warteBis([&] {
      char stueck[4096];
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        const ssize_t n = ::read(fd, stueck, sizeof stueck);
        if (n > 0) alles.append(stueck, static_cast<std::size_t>(n));
      }
      a = zerlegeAntwort(alles, &verbraucht);
      return a.has_value();
    });
    ASSERT_TRUE(a.has_value());
    alles.erase(0, verbraucht);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->koerper, "{\"koerper\":\"abc\",\"methode\":\"POST\",\"q\":\"" + std::to_string(i) + "\"}\n");
    EXPECT_EQ(a->kopf("Cache-Control"), "no-store");
  }
  ::close(fd);
}

TEST_F(ServerTest, KoerperStueckweiseUndGestueckelt) {
  starte();
  const auto a = zerlegeAntwort(sendeRoh(port,
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json()["koerper"], "abcde");
}

TEST_F(ServerTest, JsonKoerperUeberDerGrenzeScheitertUndDieVerbindungBleibtHeil) {
  starte();
  const std::string lang = "{\"text\":\"" + std::string(70000 - 11, 'a') + "\"}";
  auto a = anfrage(port, "POST", "/json", {{"Content-Type", "application/json"}}, lang, "x");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.json()["code"], "eingabe");
  a = anfrage(port, "POST", "/json", {{"Content-Type", "text/plain"}}, lang, "x");
  EXPECT_EQ(a.json()["text"], "JSON erforderlich");
  a = anfrage(port, "POST", "/json", {{"Content-Type", "application/json"}}, "{\"TEXT\":\"abc\"}", "x");
  EXPECT_EQ(a.koerper, "{\"laenge\":3}\n");
  // A body far beyond what the handler reads ends the connection after the reply.
  const std::string riesig(4 << 20, 'x');
  a = anfrage(port, "POST", "/still", {}, riesig, "x");
  EXPECT_EQ(a.status, 200);
}

TEST_F(ServerTest, KaputteAnfragenBekommenAntwortOderEnde) {
  starte();
  const std::vector<std::string> faelle = {
      "GARBAGE\r\n\r\n",
      "GET /still HTTP/1.1\r\nHost: x\r\nX: " + std::string(2 << 20, 'a') + "\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\nabc\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
      "GET /st\xff\xfe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "GET /still HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
      "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET * HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /wirft HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
  };
  for (const auto& roh : faelle) {
    const std::string antwort = sendeRoh(port, roh, 5s);
    if (!antwort.empty()) {
      const auto a = zerlegeAntwort(antwort);
      ASSERT_TRUE(a.has_value()) << roh.substr(0, 60);
      EXPECT_GE(a->status, 400) << roh.substr(0, 60);
    }
  }
  // The head limit answers 431.
  const auto gross = zerlegeAntwort(sendeRoh(port, faelle[1]));
  ASSERT_TRUE(gross);
  EXPECT_EQ(gross->status, 431);
  // A head of several hundred KiB is still fine.
  const auto a = anfrage(port, "GET", "/echo?q=" + std::string(500000, 'q'), {}, "", "x");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json()["q"].get<std::string>().size(), 500000u);
  EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
}

TEST_F(ServerTest, NurReinesChunkedIstEineTransferKodierung) {
  starte();
  // A request that could not be framed is answered and its connection closed, so what follows
  // it (here a second request) never runs as a request of its own.
  const std::string danach = "GET /still HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  struct Fall {
    std::vector<std::string> kodierungen;  // one Transfer-Encoding field each
    int status;
  };
  const std::vector<Fall> faelle = {
      {{"xchunked"}, 501},
      {{"identity"}, 501},
      {{"gzip, chunked"}, 501},
      {{"chunked, gzip"}, 400},
      {{"chunked, chunked"}, 400},
      {{"chunked", "chunked"}, 400},
      {{"gzip", "chunked"}, 501},
      {{"chunked;x=1"}, 400},
      {{""}, 400},
      {{"chunked,"}, 400},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(::testing::PrintToString(fall.kodierungen));
    std::string roh = "POST /echo HTTP/1.1\r\nHost: x\r\n";
    for (const auto& k : fall.kodierungen) roh += "Transfer-Encoding: " + k + "\r\n";
    const int fd = sendeUndHalte(port, roh + "\r\n3\r\nabc\r\n0\r\n\r\n" + danach);
    ASSERT_GE(fd, 0);
    const auto verlauf = leseVerlauf(fd, 5s);
    ::close(fd);
    ASSERT_EQ(verlauf.antworten.size(), 1u);
    EXPECT_EQ(verlauf.antworten[0].status, fall.status);
    EXPECT_EQ(verlauf.antworten[0].kopf("Connection"), "close");
    EXPECT_TRUE(verlauf.geschlossen);
  }
  // Plain chunked (any letter case) is read, and the connection carries the next request.
  const int fd = sendeUndHalte(port, "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                     "3\r\nabc\r\n0\r\n\r\n" + danach);
  const auto verlauf = leseVerlauf(fd, 5s);
  ::close(fd);
  ASSERT_EQ(verlauf.antworten.size(), 2u);
  EXPECT_EQ(verlauf.antworten[0].json()["koerper"], "abc");
  EXPECT_EQ(verlauf.antworten[1].status, 200);
}

TEST_F(ServerTest, EinWerfenderHandlerAntwortet500UndDieVerbindungBleibt) {
  starte();
  const int fd = sendeUndHalte(port, "POST /wirft HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                                     "GET /still HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto verlauf = leseVerlauf(fd, 5s);
  ::close(fd);
  ASSERT_EQ(verlauf.antworten.size(), 2u);
  EXPECT_EQ(verlauf.antworten[0].status, 500);
  EXPECT_EQ(verlauf.antworten[0].koerper, "{\"code\":\"intern\",\"ok\":false,\"text\":\"Interner Fehler.\"}\n");
  EXPECT_EQ(verlauf.antworten[0].kopf("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(verlauf.antworten[1].status, 200);
}

TEST_F(ServerTest, DieUmleitungMaskiertDieAnfrage) {
  starte();
  const auto a = anfrage(port, "GET", "/./still?q=\"><img/src=x>&r='1'", {}, "", "x");
  EXPECT_EQ(a.status, 301);
  EXPECT_EQ(a.kopf("Location"), "/still?q=\"><img/src=x>&r='1'");
  EXPECT_EQ(a.koerper, "<a href=\"/still?q=&#34;&gt;&lt;img/src=x&gt;&amp;r=&#39;1&#39;\">Moved Permanently</a>.\n");
}

TEST_F(ServerTest, AbgewieseneAnfragenWartenNichtAufIhrenKoerper) {
  starte();  // bodies have the full ten seconds
  // The body is announced and never sent: the reply comes at once and the connection ends.
  struct Fall {
    std::string kopf;
    int status;
  };
  const std::string bis = "Content-Length: 1000\r\n\r\n";
  const std::vector<Fall> faelle = {
      {"POST /bewacht HTTP/1.1\r\nHost: x\r\n" + bis, 403},
      {"POST /bewacht HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer falsch\r\n" + bis, 403},
      {"PUT /bewacht HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + "\r\n" + bis, 405},
      {"POST /bewacht HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + "\r\nOrigin: \r\n"
       "Origin: http://evil.example\r\n" + bis, 403},
      {"POST /gibtsnicht HTTP/1.1\r\nHost: x\r\n" + bis, 404},
      {"POST /./echo HTTP/1.1\r\nHost: x\r\n" + bis, 301},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nHost: y\r\n" + bis, 400},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.kopf);
    const int fd = sendeUndHalte(port, fall.kopf);
    ASSERT_GE(fd, 0);
    const auto verlauf = leseVerlauf(fd, 5s);
    ::close(fd);
    ASSERT_EQ(verlauf.antworten.size(), 1u);
    EXPECT_EQ(verlauf.antworten[0].status, fall.status);
    EXPECT_TRUE(verlauf.geschlossen);
  }
  // With the token the body is read, and the connection carries the next request; a refusal
  // ends it even when the body was complete.
  const std::string mitToken = "POST /bewacht HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                               "\r\nContent-Length: 3\r\n\r\nabc";
  const int fd = sendeUndHalte(port, mitToken + mitToken.substr(0, mitToken.find("Authorization")) +
                                         "Content-Length: 3\r\n\r\nabc" + mitToken);
  const auto verlauf = leseVerlauf(fd, 5s);
  ::close(fd);
  ASSERT_EQ(verlauf.antworten.size(), 2u);
  EXPECT_EQ(verlauf.antworten[0].json()["laenge"], 3);
  EXPECT_EQ(verlauf.antworten[1].status, 403);
  EXPECT_TRUE(verlauf.geschlossen);
}

TEST_F(ServerTest, EinStockenderKoerperLaeuftAb) {
  ServerEinstellungen e;
  e.kopfFrist = 300ms;
  starte(e);
  // The head arrives whole, the body stops part way: whether the handler reads the body or
  // leaves it to the server, the connection ends once the time for the body is up.
  for (const std::string roh : {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc",
                                "POST /still HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc",
                                "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab",
                                "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n"}) {
    SCOPED_TRACE(roh);
    const int fd = sendeUndHalte(port, roh);
    ASSERT_GE(fd, 0);
    const auto verlauf = leseVerlauf(fd, 5s);
    ::close(fd);
    EXPECT_TRUE(verlauf.geschlossen);
    for (const auto& a : verlauf.antworten) EXPECT_NE(a.status, 200);
  }
  EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 0; }));
  EXPECT_EQ(anfrage(port, "POST", "/echo", {}, "abc", "x").json()["koerper"], "abc");
}

TEST_F(ServerTest, LangsamerKopfLaeuftAbUndAbbrecherStoerenNicht) {
  ServerEinstellungen e;
  e.kopfFrist = 300ms;
  starte(e);
  // A client that sends half a head and waits is cut off after the head time.
  const int langsam = test::verbinde(port);
  const std::string halb = "GET /still HTTP/1.1\r\nHo";
  ::send(langsam, halb.data(), halb.size(), MSG_NOSIGNAL);
  // A client that goes away in the middle of its body.
  const int weg = test::verbinde(port);
  const std::string teil = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nabc";
  ::send(weg, teil.data(), teil.size(), MSG_NOSIGNAL);
  ::close(weg);
  EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
  EXPECT_EQ(test::leseBisEnde(langsam, 5s), "");  // closed without a reply
  ::close(langsam);
  EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 0; }));
}

TEST_F(ServerTest, VieleVerbindungenZugleich) {
  starte();
  const int vorher = zahlDerFaeden();
  std::vector<std::thread> klienten;
  std::atomic<int> gut{0};
  for (int i = 0; i < 16; ++i) {
    klienten.emplace_back([&] {
      for (int k = 0; k < 10; ++k) gut += anfrage(port, "GET", "/still", {}, "", "x").status == 200;
    });
  }
  for (auto& k : klienten) k.join();
  EXPECT_EQ(gut, 160);
  EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 0; }));
  EXPECT_TRUE(test::warteBis([&] { return zahlDerFaeden() == vorher; })) << zahlDerFaeden() << " " << vorher;
}

TEST_F(ServerTest, HerunterfahrenWartetAufLaufendeUndSchliesstUntaetige) {
  starte();
  const int untaetig = test::verbinde(port);  // connected, never sends
  std::string keepAlive;
  const int zweite = test::verbinde(port);
  const std::string roh = "GET /still HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(zweite, roh.data(), roh.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(test::warteBis([&] {
    char b[1024];
    pollfd p{zweite, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      const ssize_t n = ::read(zweite, b, sizeof b);
      if (n > 0) keepAlive.append(b, static_cast<std::size_t>(n));
    }
    return zerlegeAntwort(keepAlive).has_value();
  }));
  auto langsam = std::async(std::launch::async, [&] { return anfrage(port, "GET", "/langsam", {}, "", "x"); });
  ASSERT_TRUE(test::warteBis([&] { return laufend == 1; }));

  auto ende = std::async(std::launch::async, [&] { return server->herunterfahren(5s); });
  // The idle connections are closed at once; the running request goes on.
  EXPECT_EQ(test::leseBisEnde(zweite, 5s), "");
  EXPECT_EQ(test::leseBisEnde(untaetig, 5s), "");
  EXPECT_EQ(ende.wait_for(200ms), std::future_status::timeout);
  // No new connections are taken.
  EXPECT_TRUE(test::warteBis([&] { return anfrage(port, "GET", "/still", {}, "", "x").status == 0; }));
  freigabe.set_value();
  const auto a = langsam.get();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.koerper, "{\"fertig\":true}\n");
  EXPECT_TRUE(ende.get());
  EXPECT_EQ(server->offeneVerbindungen(), 0u);
  ::close(untaetig);
  ::close(zweite);
}

TEST_F(ServerTest, HerunterfahrenGibtNachDerFristAuf) {
  starte();
  auto langsam = std::async(std::launch::async, [&] { return anfrage(port, "GET", "/langsam", {}, "", "x"); });
  ASSERT_TRUE(test::warteBis([&] { return laufend == 1; }));
  const auto beginn = std::chrono::steady_clock::now();
  EXPECT_FALSE(server->herunterfahren(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - beginn, 3s);
  freigabe.set_value();
  EXPECT_EQ(langsam.get().status, 200);
  server.reset();  // joins the last thread
}

// Sends the start of a request head and leaves the connection waiting; -1 when it failed.
int halbOffen(int port) {
  const int fd = test::verbinde(port);
  const std::string halb = "GET /still HTTP/1.1\r\nHo";
  if (fd >= 0) ::send(fd, halb.data(), halb.size(), MSG_NOSIGNAL);
  return fd;
}

// One keep-alive request whose reply is read; the connection stays open and idle. -1 on failure.
int untaetigNachAnfrage(int port) {
  const int fd = test::verbinde(port);
  if (fd < 0) return -1;
  const std::string roh = "GET /still HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, roh.data(), roh.size(), MSG_NOSIGNAL);
  std::string alles;
  test::warteBis([&] {
    char b[1024];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n <= 0) return true;
      alles.append(b, static_cast<std::size_t>(n));
    }
    return test::zerlegeAntwort(alles).has_value();
  }, 5s);
  return test::zerlegeAntwort(alles) ? fd : (::close(fd), -1);
}

// Whether the server has closed the connection (EOF or reset, without waiting).
bool geschlossen(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char b[256];
  return ::recv(fd, b, sizeof b, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

TEST_F(ServerTest, AnDerGrenzeMachenWartendeVerbindungenPlatz) {
  const int faedenVorher = zahlDerFaeden();
  const int deskriptorenVorher = zahlDerDeskriptoren();
  ServerEinstellungen e;
  e.hoechstVerbindungen = 4;
  starte(e);
  // Half-open and idle connections, three times the cap: each new one displaces the one that
  // has waited longest, so the server never holds more than the cap.
  std::vector<int> klienten;
  for (int i = 0; i < 12; ++i) {
    klienten.push_back(i % 2 == 0 ? halbOffen(port) : untaetigNachAnfrage(port));
    ASSERT_GE(klienten.back(), 0) << i;
    EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() <= 4; })) << i;
  }
  // The newest are still served, the oldest were closed without a reply.
  EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
  EXPECT_TRUE(test::warteBis([&] { return geschlossen(klienten[0]) && geschlossen(klienten[1]); }));
  EXPECT_EQ(test::leseBisEnde(klienten[0], 1s), "");
  const int neueste = klienten.back();
  const std::string roh = "GET /still HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(neueste, roh.data(), roh.size(), MSG_NOSIGNAL);
  const auto a = test::zerlegeAntwort(test::leseBisEnde(neueste, 5s));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->status, 200);

  server.reset();
  for (int fd : klienten) ::close(fd);
  EXPECT_EQ(zahlDerDeskriptoren(), deskriptorenVorher);
  EXPECT_TRUE(test::warteBis([&] { return zahlDerFaeden() == faedenVorher; }))
      << zahlDerFaeden() << " " << faedenVorher;
}

TEST_F(ServerTest, SindAlleBeschaeftigtWirdDieNeueGleichGeschlossen) {
  ServerEinstellungen e;
  e.hoechstVerbindungen = 2;
  starte(e);
  auto erste = std::async(std::launch::async, [&] { return anfrage(port, "GET", "/langsam", {}, "", "x"); });
  auto zweite = std::async(std::launch::async, [&] { return anfrage(port, "GET", "/langsam", {}, "", "x"); });
  ASSERT_TRUE(test::warteBis([&] { return laufend == 2; }));
  const int dritte = test::verbinde(port);
  ASSERT_GE(dritte, 0);
  const auto beginn = std::chrono::steady_clock::now();
  EXPECT_EQ(test::leseBisEnde(dritte, 5s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - beginn, 2s);
  ::close(dritte);
  freigabe.set_value();
  EXPECT_EQ(erste.get().status, 200);
  EXPECT_EQ(zweite.get().status, 200);
  EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
}

TEST_F(ServerTest, UntaetigeVerbindungSchliesstNachDerRuhefrist) {
  ServerEinstellungen e;
  e.ruheFrist = 200ms;
  starte(e);
  const int fd = untaetigNachAnfrage(port);
  ASSERT_GE(fd, 0);
  const auto beginn = std::chrono::steady_clock::now();
  EXPECT_EQ(test::leseBisEnde(fd, 5s), "");
  const auto dauer = std::chrono::steady_clock::now() - beginn;
  EXPECT_LT(dauer, 3s);
  ::close(fd);
  EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 0; }));
}

TEST_F(ServerTest, FlutUndAnfragenZugleichDannHerunterfahren) {
  const int faedenVorher = zahlDerFaeden();
  const int deskriptorenVorher = zahlDerDeskriptoren();
  ServerEinstellungen e;
  e.hoechstVerbindungen = 8;
  e.kopfFrist = 2s;
  starte(e);
  // Floods of half-open connections beside clients that want replies; every request is either
  // answered or its connection closed, and the server keeps answering.
  std::atomic<bool> flutet{true};
  std::vector<std::thread> fluter;
  std::mutex flutMu;
  std::vector<int> flut;
  for (int f = 0; f < 2; ++f) {
    fluter.emplace_back([&] {
      for (int i = 0; i < 40 && flutet; ++i) {
        const int fd = halbOffen(port);
        if (fd < 0) continue;
        std::lock_guard s(flutMu);
        flut.push_back(fd);
      }
    });
  }
  std::vector<std::thread> klienten;
  std::atomic<int> gut{0};
  for (int k = 0; k < 4; ++k) {
    klienten.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        const int s = anfrage(port, "GET", "/still", {}, "", "x").status;
        EXPECT_TRUE(s == 200 || s == 0) << s;
        gut += s == 200;
      }
    });
  }
  for (auto& k : klienten) k.join();
  flutet = false;
  for (auto& f : fluter) f.join();
  EXPECT_GT(gut, 0);
  EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);

  // A request in progress survives the shutdown; the waiting connections are closed at once.
  auto langsam = std::async(std::launch::async, [&] { return anfrage(port, "GET", "/langsam", {}, "", "x"); });
  ASSERT_TRUE(test::warteBis([&] { return laufend == 1; }));
  auto ende = std::async(std::launch::async, [&] { return server->herunterfahren(5s); });
  EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 1; }));
  freigabe.set_value();
  EXPECT_EQ(langsam.get().status, 200);
  EXPECT_TRUE(ende.get());
  EXPECT_EQ(server->offeneVerbindungen(), 0u);
  server.reset();
  for (int fd : flut) ::close(fd);
  EXPECT_EQ(zahlDerDeskriptoren(), deskriptorenVorher);
  EXPECT_TRUE(test::warteBis([&] { return zahlDerFaeden() == faedenVorher; }))
      << zahlDerFaeden() << " " << faedenVorher;
}

TEST_F(ServerTest, OhneFreieDeskriptorenMachtEineWartendeVerbindungPlatz) {
  starte();
  std::vector<int> wartende;
  for (int i = 0; i < 4; ++i) wartende.push_back(halbOffen(port));
  ASSERT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 4; }));
  const int neu = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(neu, 0);
  // A request first, so that a handler thread is idle when the descriptors run out. A new
  // thread needs no descriptor, but UndefinedBehaviorSanitizer's check of the thread's state
  // probes memory through a pipe and, without one, reports a fault that is not there.
  ASSERT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
  // From here no descriptor can be opened: accepting the new connection fails with EMFILE
  // until the server closes a waiting one.
  rlimit vorher{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &vorher), 0);
  const int frei = ::dup(0);
  ::close(frei);
  rlimit eng = vorher;
  eng.rlim_cur = static_cast<rlim_t>(frei);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &eng), 0);
  sockaddr_in ziel{};
  ziel.sin_family = AF_INET;
  ziel.sin_port = htons(static_cast<std::uint16_t>(port));
  ziel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool verbunden = ::connect(neu, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel) == 0;
  const std::string roh = "GET /still HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(neu, roh.data(), roh.size(), MSG_NOSIGNAL);
  const std::string antwort = test::leseBisEnde(neu, 5s);
  ::setrlimit(RLIMIT_NOFILE, &vorher);
  ASSERT_TRUE(verbunden);
  const auto a = zerlegeAntwort(antwort);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->status, 200);
  EXPECT_TRUE(geschlossen(wartende[0]));
  EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
  ::close(neu);
  for (int fd : wartende) ::close(fd);
}

TEST_F(ServerTest, FlutStockenderKoerperStopptAnfragenNicht) {
  // Connections that send a whole head with a body length and then nothing, more than the
  // cap under 1,024 open files allows: each one waits in its body like a half-open head waits,
  // so a new connection displaces the oldest and the server keeps answering.
  rlimit vorher{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &vorher), 0);
  if (vorher.rlim_max < 1024) GTEST_SKIP() << "hard limit on open files below 1024";
  rlimit eng = vorher;
  eng.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &eng), 0);
  const int deskriptorenVorher = zahlDerDeskriptoren();
  ServerEinstellungen e;
  e.hoechstVerbindungen = verbindungsGrenze(1024);
  starte(e);
  const std::string stockend = "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n";
  std::vector<int> flut;
  for (int i = 0; i < 260; ++i) {
    const int fd = sendeUndHalte(port, stockend);
    ASSERT_GE(fd, 0) << i;
    flut.push_back(fd);
    if (i % 50 == 49 || i >= 255) {
      EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200) << "after " << i + 1 << " connections";
    }
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(anfrage(port, "GET", "/still", {}, "", "x").status, 200);
  EXPECT_LE(server->offeneVerbindungen(), e.hoechstVerbindungen);
  // The oldest were displaced; the newest still wait and get their reply when the body comes.
  EXPECT_TRUE(test::warteBis([&] { return geschlossen(flut[0]); }));
  const std::string rest(1000, 'z');
  ::send(flut.back(), rest.data(), rest.size(), MSG_NOSIGNAL);
  const auto verlauf = leseVerlauf(flut.back(), 5s);
  ASSERT_EQ(verlauf.antworten.size(), 1u);
  EXPECT_EQ(verlauf.antworten[0].json()["koerper"], rest);

  for (int fd : flut) ::close(fd);
  EXPECT_TRUE(test::warteBis([&] { return server->offeneVerbindungen() == 0; }));
  server.reset();
  EXPECT_EQ(zahlDerDeskriptoren(), deskriptorenVorher);
  ::setrlimit(RLIMIT_NOFILE, &vorher);
}

TEST(Server, PortBelegtOderUngueltig) {
  auto erster = Server::lausche(0);
  ASSERT_TRUE(erster.has_value());
  const auto zweiter = Server::lausche((*erster)->port());
  ASSERT_FALSE(zweiter.has_value());
  EXPECT_NE(zweiter.error().find("127.0.0.1"), std::string::npos);
  EXPECT_FALSE(Server::lausche(65536).has_value());
  EXPECT_FALSE(Server::lausche(-1).has_value());
}

}  // namespace
}  // namespace talsteg
