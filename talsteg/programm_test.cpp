// Black-box tests of build/bin/talsteg: command line, lock, port, ready line, secret, ends and
// exit codes, the guard and the reply form, framing attacks, and connection floods under a low
// limit on open files, as the parent application sees them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "talsteg/bruecke/testhilfe.h"

namespace talsteg::test {
namespace {

namespace fs = std::filesystem;

const std::string kAufruf =
    "Aufruf: ORVEL_WA_TOKEN=<mind. 32 Zeichen> talsteg --daten <absoluter Ordner>\n";

// A talsteg that has no service to talk to: nothing connects unless asked.
struct Gestartet {
  TempOrdner ordner;
  Talsteg talsteg{ordner.pfad()};
  Gestartet() { EXPECT_TRUE(talsteg.bereit()); }
};

// --- command line and start-up failures --------------------------------------------------

TEST(ProgrammAufruf, FehlerhafteAufrufeEndenMitZweiUndNennenDieOptionen) {
  TempOrdner ordner;
  struct Fall {
    std::vector<std::string> argumente;
    std::string token;
    std::string meldungBeginn;  // what standard error begins with
  };
  const std::string gut = Talsteg::kToken;
  const std::vector<Fall> faelle = {
      {{"--daten", ordner.pfad()}, std::string(31, 'x'), kAufruf},
      {{"--daten", "relativ/ordner"}, gut, kAufruf},
      {{"--daten", ""}, gut, kAufruf},
      {{}, gut, kAufruf},
      {{"--daten", ordner.pfad(), "--farbe", "rot"}, gut, "flag provided but not defined: -farbe\n"},
      {{"--daten"}, gut, "flag needs an argument: -daten\n"},
      {{"--daten", ordner.pfad(), "-port", "acht"}, gut, "invalid value \"acht\" for flag -port"},
      {{"--daten", ordner.pfad(), "--port=1.5"}, gut, "invalid value \"1.5\" for flag -port"},
      {{"---daten", ordner.pfad()}, gut, "bad flag syntax: ---daten\n"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(::testing::PrintToString(fall.argumente));
    Prozess p(binOrdner() + "/talsteg", fall.argumente, std::vector<std::string>{"ORVEL_WA_TOKEN=" + fall.token});
    p.schliesseEingabe();
    EXPECT_EQ(p.warte(), 2);
    const std::string fehler = p.fehlerText();
    EXPECT_EQ(fehler.substr(0, fall.meldungBeginn.size()), fall.meldungBeginn);
    if (fall.meldungBeginn != kAufruf) {
      EXPECT_NE(fehler.find("-daten string\n    \tDatenordner (absolut)\n"), std::string::npos);
      EXPECT_NE(fehler.find("-port int\n    \tPort auf 127.0.0.1 (0 = frei)\n"), std::string::npos);
    } else {
      EXPECT_EQ(fehler, kAufruf);
    }
    EXPECT_EQ(p.restAusgabe(), "");
  }
  // Nothing was created in the folder by any of them.
  EXPECT_TRUE(fs::is_empty(ordner.pfad()));
}

TEST(ProgrammAufruf, HilfeZeigtBeideOptionenUndEndetMitNull) {
  for (const std::string hilfe : {"-h", "--help", "-help"}) {
    Prozess p(binOrdner() + "/talsteg", {hilfe}, std::vector<std::string>{});
    EXPECT_EQ(p.warte(), 0) << hilfe;
    const std::string text = p.fehlerText();
    EXPECT_NE(text.find("Datenordner (absolut)"), std::string::npos);
    EXPECT_NE(text.find("Port auf 127.0.0.1 (0 = frei)"), std::string::npos);
  }
}

TEST(ProgrammAufruf, ZweiundDreissigByteTokenUndAlleSchreibweisenGelten) {
  TempOrdner ordner;
  const std::string token(32, 't');
  for (const auto& argumente : std::vector<std::vector<std::string>>{
           {"-daten", ordner / "a"}, {"--daten=" + (ordner / "b")}, {"-daten=" + (ordner / "c"), "--port", "0"}}) {
    Talsteg t(ordner.pfad(), {}, token, argumente);
    ASSERT_TRUE(t.bereit()) << t.prozess().fehlerText(1s);
    EXPECT_EQ(t.rufe("GET", "/status").status, 200);
  }
  // The folders were made with their parents and mode 0700.
  struct stat info{};
  ASSERT_EQ(::stat((ordner / "c").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ProgrammStart, OrdnerDerNichtAngelegtWerdenKannEndetMitZwei) {
  TempOrdner ordner;
  std::ofstream(ordner / "datei") << "x";
  Talsteg t(ordner / "datei/unter");
  EXPECT_EQ(t.prozess().warte(), 2);
  EXPECT_EQ(t.prozess().fehlerText().rfind("Datenordner: ", 0), 0u);
}

TEST(ProgrammStart, ZweiterProzessAufDemselbenOrdnerEndetMitVierOhneDieDatenbanken) {
  TempOrdner ordner;
  Talsteg erster(ordner.pfad());
  ASSERT_TRUE(erster.bereit());
  const auto vorher = fs::last_write_time(ordner / "nachrichten.db");
  std::vector<std::string> eintraege;
  for (const auto& e : fs::directory_iterator(ordner.pfad())) eintraege.push_back(e.path().filename());
  std::sort(eintraege.begin(), eintraege.end());

  Talsteg zweiter(ordner.pfad());
  EXPECT_EQ(zweiter.prozess().warte(), 4);
  EXPECT_EQ(zweiter.prozess().fehlerText(), "Die Brücke läuft für diesen Ordner schon.\n");
  EXPECT_EQ(zweiter.prozess().restAusgabe(), "");
  std::vector<std::string> nachher;
  for (const auto& e : fs::directory_iterator(ordner.pfad())) nachher.push_back(e.path().filename());
  std::sort(nachher.begin(), nachher.end());
  EXPECT_EQ(eintraege, nachher);
  EXPECT_EQ(fs::last_write_time(ordner / "nachrichten.db"), vorher);

  // Another folder starts normally beside it.
  TempOrdner anderer;
  Talsteg dritter(anderer.pfad());
  EXPECT_TRUE(dritter.bereit());
}

TEST(ProgrammStart, BelegterPortEndetMitEinsNachSperreUndDatenbanken) {
  Gestartet laufend;
  TempOrdner ordner;
  for (const std::string& port : std::vector<std::string>{std::to_string(laufend.talsteg.port()), "70000", "-1"}) {
    Talsteg t(ordner.pfad(), {}, Talsteg::kToken, {"--daten", ordner.pfad(), "--port", port});
    EXPECT_EQ(t.prozess().warte(), 1) << port;
    const std::string fehler = t.prozess().fehlerText();
    EXPECT_EQ(fehler.rfind("Port: ", 0), 0u) << fehler;
    EXPECT_EQ(t.prozess().restAusgabe(), "");
  }
  EXPECT_TRUE(fs::exists(ordner / "bruecke.lock"));
  EXPECT_TRUE(fs::exists(ordner / "nachrichten.db"));
  EXPECT_TRUE(fs::exists(ordner / "sitzung.db"));
}

// --- the running process ---------------------------------------------------------------

TEST(ProgrammLauf, BereitZeileIstDieEinzigeAusgabeUndDasGeheimnisIstWeg) {
  Gestartet g;
  EXPECT_EQ(g.talsteg.bereitZeile(),
            "{\"bereit\":true,\"port\":" + std::to_string(g.talsteg.port()) + ",\"version\":\"1.1.1\"}");
  EXPECT_GT(g.talsteg.port(), 0);

  std::ifstream umgebung("/proc/" + std::to_string(g.talsteg.prozess().pid()) + "/environ");
  const std::string inhalt((std::istreambuf_iterator<char>(umgebung)), std::istreambuf_iterator<char>());
  EXPECT_EQ(inhalt.find("ORVEL_WA_TOKEN"), std::string::npos);
  EXPECT_EQ(inhalt.find(Talsteg::kToken), std::string::npos);

  const auto status = g.talsteg.status();
  EXPECT_EQ(gemeinsam::jsonText(status),
            R"({"status":"abgemeldet","chats":0,"nachrichten":0,"version":"1.1.1"})");

  g.talsteg.prozess().schliesseEingabe();
  EXPECT_EQ(g.talsteg.prozess().warte(), 0);
  EXPECT_EQ(g.talsteg.prozess().restAusgabe(), "");
  EXPECT_EQ(g.talsteg.prozess().fehlerText(), "");
  // Files are for the owner only.
  for (const auto& e : fs::directory_iterator(g.ordner.pfad())) {
    EXPECT_EQ(e.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << e.path();
  }
}

TEST(ProgrammLauf, KeinSpeicherabbildUndEinVorhandenerOrdnerWirdPrivat) {
  TempOrdner ordner;
  fs::permissions(ordner.pfad(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  // The files below /proc/<pid> of a process that may not be dumped belong to root. When the
  // test runs as root, talsteg runs as another user so that the owner tells.
  const bool alsRoot = ::geteuid() == 0;
  constexpr unsigned kNiemand = 65534;
  if (alsRoot) {
    ASSERT_EQ(::chown(ordner.pfad().c_str(), kNiemand, kNiemand), 0);
  }
  const std::string befehl = alsRoot ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" --daten \"$1\""
                                     : "exec \"$0\" --daten \"$1\"";
  Prozess p("/bin/sh", {"-c", befehl, binOrdner() + "/talsteg", ordner.pfad()},
            std::vector<std::string>{std::string("ORVEL_WA_TOKEN=") + Talsteg::kToken});
  ASSERT_TRUE(p.zeile(20s).has_value()) << p.fehlerText();
  const std::string proc = "/proc/" + std::to_string(p.pid());
  std::ifstream statusDatei(proc + "/status");
  std::string zeile, uid;
  while (std::getline(statusDatei, zeile)) {
    if (zeile.starts_with("Uid:")) uid = zeile;
  }
  EXPECT_EQ(uid.find(std::to_string(alsRoot ? kNiemand : ::geteuid())), 5u) << uid;
  struct stat info {};
  ASSERT_EQ(::stat((proc + "/environ").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(fs::status(ordner.pfad()).permissions(), fs::perms::owner_all);
  p.schliesseEingabe();
  EXPECT_EQ(p.warte(10s), 0);
  EXPECT_EQ(p.fehlerText(), "");
}

TEST(ProgrammLauf, EinGeschlossenesRohrBeendetDenProzessNicht) {
  // A parent that closes its end of stdout or stderr turns the next write into EPIPE, not
  // into a SIGPIPE that would end the bridge.
  Gestartet g;
  EXPECT_TRUE(g.talsteg.prozess().ignoriert(SIGPIPE));
}

TEST(ProgrammLauf, SignaleBeendenMitNull) {
  for (const int nummer : {SIGTERM, SIGINT}) {
    Gestartet g;
    // The handler comes after the ready line; before it the default action applies.
    ASSERT_TRUE(warteBis([&] { return g.talsteg.prozess().faengt(nummer); }));
    g.talsteg.prozess().signal(nummer);
    EXPECT_EQ(g.talsteg.prozess().warte(), 0) << nummer;
  }
}

TEST(ProgrammLauf, SignalWaehrendDesStartsWirktWieImmer) {
  // Before the ready line the default action ends the process. A start quicker than the
  // signal has printed the line and ends with 0; only a signal that came first tests the
  // rule, so the start is repeated until one did.
  bool vorDerZeile = false;
  for (int versuch = 0; versuch < 20 && !vorDerZeile; ++versuch) {
    TempOrdner ordner;
    Talsteg t(ordner.pfad());
    t.prozess().signal(SIGTERM);
    const auto ende = t.prozess().warte();
    if (ende == 128 + SIGTERM) {
      vorDerZeile = true;
    } else {
      EXPECT_EQ(ende, 0);
      EXPECT_TRUE(t.bereit(1s)) << "ended with 0 without a ready line";
    }
  }
  EXPECT_TRUE(vorDerZeile);
}

TEST(ProgrammLauf, EingabeSchonAmEndeBeendetGleichNachDerBereitZeile) {
  TempOrdner ordner;
  Talsteg t(ordner.pfad());
  t.prozess().schliesseEingabe();
  EXPECT_TRUE(t.bereit());
  EXPECT_EQ(t.prozess().warte(), 0);
}

TEST(ProgrammLauf, AbmeldenLoeschtAllesBisAufDieSperreUndEndetMitDrei) {
  Gestartet g;
  fs::create_directories(g.ordner / "medien/unter");
  std::ofstream(g.ordner / "medien/unter/a.ogg") << "x";
  const auto a = g.talsteg.rufe("POST", "/abmelden");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.koerper, "{\"amHandyAbgemeldet\":false,\"ok\":true}\n");
  EXPECT_EQ(g.talsteg.prozess().warte(), 3);
  for (const char* name : {"sitzung.db", "sitzung.db-wal", "sitzung.db-shm", "nachrichten.db",
                           "nachrichten.db-wal", "nachrichten.db-shm", "medien"}) {
    EXPECT_FALSE(fs::exists(g.ordner / name)) << name;
  }
  EXPECT_TRUE(fs::exists(g.ordner / "bruecke.lock"));
  EXPECT_EQ(g.talsteg.prozess().fehlerText(), "");
}

TEST(ProgrammLauf, ZweiLoeschungenZugleichEndenEinmalMitDrei) {
  Gestartet g;
  std::vector<HttpAntwort> antworten(2);
  std::thread erste([&] { antworten[0] = g.talsteg.rufe("POST", "/abmelden"); });
  antworten[1] = g.talsteg.rufe("POST", "/abmelden");
  erste.join();
  for (const auto& a : antworten) EXPECT_EQ(a.status, 200);
  EXPECT_EQ(g.talsteg.prozess().warte(), 3);
}

// --- the guard and the reply form --------------------------------------------------------

TEST(ProgrammWache, NurDieGenaueAdresseOhneOriginMitDemTokenKommtDurch) {
  Gestartet g;
  const std::string token = Talsteg::kToken;
  const std::string host = g.talsteg.host();
  const std::string port = std::to_string(g.talsteg.port());
  struct Fall {
    std::string name;
    std::string methode;
    std::string host;
    std::vector<std::pair<std::string, std::string>> koepfe;
    int status;
    std::string code;
  };
  const std::vector<Fall> faelle = {
      {"richtig", "GET", host, {{"Authorization", "Bearer " + token}}, 200, ""},
      {"localhost", "GET", "localhost:" + port, {{"Authorization", "Bearer " + token}}, 403, "schluessel"},
      {"ipv6", "GET", "[::1]:" + port, {{"Authorization", "Bearer " + token}}, 403, "schluessel"},
      {"ohne Port", "GET", "127.0.0.1", {{"Authorization", "Bearer " + token}}, 403, "schluessel"},
      {"fremder Name", "GET", "boese.example:" + port, {{"Authorization", "Bearer " + token}}, 403, "schluessel"},
      {"Origin", "GET", host, {{"Authorization", "Bearer " + token}, {"Origin", "http://127.0.0.1:" + port}}, 403, "schluessel"},
      {"Origin null", "GET", host, {{"Authorization", "Bearer " + token}, {"Origin", "null"}}, 403, "schluessel"},
      {"leeres Origin", "GET", host, {{"Authorization", "Bearer " + token}, {"Origin", ""}}, 200, ""},
      {"kein Token", "GET", host, {}, 403, "schluessel"},
      {"bearer klein", "GET", host, {{"Authorization", "bearer " + token}}, 403, "schluessel"},
      {"BEARER", "GET", host, {{"Authorization", "BEARER " + token}}, 403, "schluessel"},
      {"zwei Blanks", "GET", host, {{"Authorization", "Bearer  " + token}}, 403, "schluessel"},
      {"Basic", "GET", host, {{"Authorization", "Basic " + token}}, 403, "schluessel"},
      {"nur Bearer", "GET", host, {{"Authorization", "Bearer"}}, 403, "schluessel"},
      {"ein Byte zu lang", "GET", host, {{"Authorization", "Bearer " + token + "x"}}, 403, "schluessel"},
      {"ein Byte zu kurz", "GET", host, {{"Authorization", "Bearer " + token.substr(1)}}, 403, "schluessel"},
      {"letztes Byte falsch", "GET", host, {{"Authorization", "Bearer " + token.substr(0, token.size() - 1) + "X"}}, 403, "schluessel"},
      {"DELETE ohne Token", "DELETE", host, {}, 403, "schluessel"},
      {"DELETE mit Token", "DELETE", host, {{"Authorization", "Bearer " + token}}, 405, "methode"},
      {"POST mit Token", "POST", host, {{"Authorization", "Bearer " + token}}, 405, "methode"},
      {"get klein", "get", host, {{"Authorization", "Bearer " + token}}, 405, "methode"},
      {"OPTIONS", "OPTIONS", host, {{"Authorization", "Bearer " + token}}, 405, "methode"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    const auto a = anfrage(g.talsteg.port(), fall.methode, "/status", fall.koepfe, "", fall.host);
    EXPECT_EQ(a.status, fall.status);
    EXPECT_EQ(a.kopf("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(a.kopf("Cache-Control"), "no-store");
    ASSERT_FALSE(a.koerper.empty());
    EXPECT_EQ(a.koerper.back(), '\n');
    if (fall.code == "schluessel") {
      EXPECT_EQ(a.koerper, "{\"code\":\"schluessel\",\"ok\":false,\"text\":\"Kein Zugriff.\"}\n");
    } else if (fall.code == "methode") {
      EXPECT_EQ(a.koerper, "{\"code\":\"methode\",\"ok\":false,\"text\":\"Methode nicht erlaubt.\"}\n");
    }
  }
  // Every route is guarded, with its own method.
  for (const auto& [pfad, methode] : std::vector<std::pair<std::string, std::string>>{
           {"/status", "GET"}, {"/anmelden", "POST"}, {"/abmelden", "POST"}, {"/chats", "GET"},
           {"/nachrichten", "GET"}, {"/suche", "GET"}, {"/medien", "POST"}, {"/senden", "POST"},
           {"/selbst", "GET"}, {"/selbst/senden", "POST"}}) {
    EXPECT_EQ(anfrage(g.talsteg.port(), methode, pfad, {}, "", host).status, 403) << pfad;
    const std::string falsch = methode == "GET" ? "POST" : "GET";
    EXPECT_EQ(g.talsteg.rufe(falsch, pfad).status, 405) << pfad;
  }
}

TEST(ProgrammWache, UnbekanntePfadeUndUmleitungenSindNichtBewacht) {
  Gestartet g;
  for (const bool mitToken : {false, true}) {
    SCOPED_TRACE(mitToken);
    auto ruf = [&](const std::string& ziel) {
      return mitToken ? g.talsteg.rufe("GET", ziel) : anfrage(g.talsteg.port(), "GET", ziel, {}, "", g.talsteg.host());
    };
    for (const std::string ziel : {"/chat", "/status/", "/selbst/senden/x", "/"}) {
      const auto a = ruf(ziel);
      EXPECT_EQ(a.status, 404) << ziel;
      EXPECT_EQ(a.kopf("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(a.koerper, "404 page not found\n");
    }
    for (const auto& [ziel, ort] : std::vector<std::pair<std::string, std::string>>{
             {"//status", "/status"}, {"/a/../status", "/status"}, {"/status/.", "/status"},
             {"/./chats?limit=3", "/chats?limit=3"}}) {
      const auto a = ruf(ziel);
      EXPECT_EQ(a.status, 301) << ziel;
      EXPECT_EQ(a.kopf("Location"), ort) << ziel;
    }
  }
}

// --- a connection flood under a low limit on open files ----------------------------------

// The process's "Max open files" line of /proc/<pid>/limits.
std::string dateiGrenzen(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string zeile;
  while (std::getline(limits, zeile)) {
    if (zeile.starts_with("Max open files")) return zeile;
  }
  return {};
}

int offeneDeskriptoren(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}

TEST(ProgrammGrenze, FlutUnterNiedrigerDateiGrenzeStopptStatusNicht) {
  // This test holds about 400 sockets itself.
  rlimit eigene{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &eigene), 0);
  if (eigene.rlim_max < 600) GTEST_SKIP() << "hard limit on open files below 600";
  rlimit hoch = eigene;
  hoch.rlim_cur = eigene.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &hoch), 0);

  // talsteg started the way macOS starts programs: 256 open files, soft and hard.
  TempOrdner ordner;
  Prozess p("/bin/sh", {"-c", "ulimit -n 256 && exec \"$0\" --daten \"$1\"", binOrdner() + "/talsteg", ordner.pfad()},
            std::vector<std::string>{std::string("ORVEL_WA_TOKEN=") + Talsteg::kToken});
  const auto bereit = p.zeile(20s);
  ASSERT_TRUE(bereit.has_value()) << p.fehlerText();
  const int port = Json::parse(*bereit).at("port").get<int>();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(dateiGrenzen(p.pid()).find(" 256 "), std::string::npos) << dateiGrenzen(p.pid());
  const std::string kopf = "GET /status HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " +
                           Talsteg::kToken + "\r\n";
  auto status = [&] {
    return anfrage(port, "GET", "/status", {{"Authorization", std::string("Bearer ") + Talsteg::kToken}}, "", host).status;
  };

  std::vector<int> klienten;
  for (int i = 0; i < 400; ++i) {
    const int fd = verbinde(port);
    ASSERT_GE(fd, 0) << i;
    klienten.push_back(fd);
    if (i % 4 == 3) {
      // Idle: one keep-alive request answered, then nothing.
      const std::string roh = kopf + "\r\n";
      ::send(fd, roh.data(), roh.size(), MSG_NOSIGNAL);
      std::string antwort;
      warteBis([&] {
        char b[4096];
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 10) > 0) {
          const ssize_t n = ::read(fd, b, sizeof b);
          if (n <= 0) return true;
          antwort.append(b, static_cast<std::size_t>(n));
        }
        return zerlegeAntwort(antwort).has_value();
      }, 5s);
    } else {
      // Half-open: the start of a head, then nothing.
      ::send(fd, kopf.data(), kopf.size() / 2, MSG_NOSIGNAL);
    }
    if (i % 50 == 49) {
      EXPECT_EQ(status(), 200) << "after " << i + 1 << " connections";
    }
  }
  EXPECT_EQ(status(), 200);
  EXPECT_FALSE(p.warte(0ms).has_value()) << p.fehlerText();
  EXPECT_LT(offeneDeskriptoren(p.pid()), 256);

  for (int fd : klienten) ::close(fd);
  EXPECT_EQ(status(), 200);
  p.schliesseEingabe();
  EXPECT_EQ(p.warte(10s), 0);
  EXPECT_EQ(p.fehlerText(), "");
  ::setrlimit(RLIMIT_NOFILE, &eigene);
}

// Every reply on a connection until the server closes it or the time is up.
std::vector<HttpAntwort> alleAntworten(int port, const std::string& roh) {
  std::string rest = sendeRoh(port, roh, 5s);
  std::vector<HttpAntwort> antworten;
  std::size_t verbraucht = 0;
  while (auto a = zerlegeAntwort(rest, &verbraucht)) {
    antworten.push_back(*a);
    rest.erase(0, verbraucht);
  }
  return antworten;
}

TEST(ProgrammRahmen, UnlesbarerRahmenUndFremdeHerkunftWerdenAbgewiesen) {
  Gestartet g;
  const int port = g.talsteg.port();
  const std::string kopf = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
                           Talsteg::kToken + "\r\n";
  const std::string status = "GET /status HTTP/1.1\r\n" + kopf + "\r\n";
  // A body in a transfer coding the server does not take: its bytes (a request of their own)
  // must not run.
  for (const std::string kodierung : {"xchunked", "identity", "gzip, chunked"}) {
    const auto antworten = alleAntworten(port, "POST /senden HTTP/1.1\r\n" + kopf + "Transfer-Encoding: " +
                                                   kodierung + "\r\n\r\n" + status);
    ASSERT_EQ(antworten.size(), 1u) << kodierung;
    EXPECT_EQ(antworten[0].status, 501) << kodierung;
  }
  // An empty Origin field does not hide a foreign one behind it.
  const auto antworten = alleAntworten(port, "GET /status HTTP/1.1\r\n" + kopf +
                                                 "Origin: \r\nOrigin: http://evil.example\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(antworten.size(), 1u);
  EXPECT_EQ(antworten[0].status, 403);
  EXPECT_EQ(antworten[0].json()["code"], "schluessel");
  EXPECT_EQ(g.talsteg.status()["status"], "abgemeldet");
}

TEST(ProgrammGrenze, FlutStockenderKoerperStopptStatusNicht) {
  // This test holds about 270 sockets itself.
  rlimit eigene{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &eigene), 0);
  if (eigene.rlim_max < 600) GTEST_SKIP() << "hard limit on open files below 600";
  rlimit hoch = eigene;
  hoch.rlim_cur = eigene.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &hoch), 0);

  TempOrdner ordner;
  Prozess p("/bin/sh", {"-c", "ulimit -n 1024 && exec \"$0\" --daten \"$1\"", binOrdner() + "/talsteg", ordner.pfad()},
            std::vector<std::string>{std::string("ORVEL_WA_TOKEN=") + Talsteg::kToken});
  const auto bereit = p.zeile(20s);
  ASSERT_TRUE(bereit.has_value()) << p.fehlerText();
  const int port = Json::parse(*bereit).at("port").get<int>();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  auto status = [&] {
    return anfrage(port, "GET", "/status", {{"Authorization", std::string("Bearer ") + Talsteg::kToken}}, "", host).status;
  };

  // Whole heads that announce a body that never comes: first from a process without the token
  // (refused, so its body is not waited for), then with it (the handler waits for the body and
  // the connection counts as waiting, so new connections displace the oldest).
  for (const std::string& zugang : {std::string(), std::string("Authorization: Bearer ") + Talsteg::kToken + "\r\n"}) {
    SCOPED_TRACE(zugang.empty() ? "ohne Schlüssel" : "mit Schlüssel");
    const std::string stockend = "POST /senden HTTP/1.1\r\nHost: " + host + "\r\n" + zugang +
                                 "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
    std::vector<int> klienten;
    for (int i = 0; i < 260; ++i) {
      const int fd = verbinde(port);
      ASSERT_GE(fd, 0) << i;
      klienten.push_back(fd);
      ::send(fd, stockend.data(), stockend.size(), MSG_NOSIGNAL);
      if (i % 50 == 49) {
        EXPECT_EQ(status(), 200) << "after " << i + 1 << " connections";
      }
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(status(), 200);
    EXPECT_FALSE(p.warte(0ms).has_value()) << p.fehlerText();
    for (int fd : klienten) ::close(fd);
  }
  EXPECT_EQ(status(), 200);
  p.schliesseEingabe();
  EXPECT_EQ(p.warte(10s), 0);
  EXPECT_EQ(p.fehlerText(), "");
  ::setrlimit(RLIMIT_NOFILE, &eigene);
}

}  // namespace
}  // namespace talsteg::test
