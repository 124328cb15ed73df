// The bridge in-process, built by neueBruecke on a temporary folder, without a service: the
// state operations and every row of the dispatch table, driven with events made here.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <thread>

#include "gemeinsam/zeit.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/start.h"
#include "talsteg/bruecke/testhilfe.h"

namespace talsteg {
namespace {

namespace ev = wa::events;
using namespace std::chrono_literals;

struct BrueckeTest : ::testing::Test {
  test::TempOrdner ordner;
  std::unique_ptr<Bruecke> b;

  void SetUp() override {
    ::unsetenv("WA_DIENST");
    auto r = neueBruecke(ordner.pfad(), std::string(32, 't'));
    ASSERT_TRUE(r.has_value()) << r.error();
    b = std::move(*r);
  }
  void TearDown() override {
    if (b) b->schliessen();
  }

  std::string json() { return gemeinsam::jsonText(alsJson(b->status())); }
  Zustand gespeichert() { return b->verbindung.kopie(); }
  // The next exit code on `ende`, waiting up to `frist`; -1 when none came.
  int ende(std::chrono::milliseconds frist) {
    pollfd p{b->ende.lesbar(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(frist.count())) != 1) return -1;
    return b->ende.nimm();
  }
};

TEST_F(BrueckeTest, FrischeBrueckeUndQrFelder) {
  EXPECT_EQ(json(), R"({"status":"abgemeldet","chats":0,"nachrichten":0,"version":"1.1.1"})");
  b->verbindung.zeigeQr("data:image/png;base64,AAAA", 17);
  EXPECT_EQ(json(), R"({"status":"qr","qrBild":"data:image/png;base64,AAAA","qrBis":17,"chats":0,"nachrichten":0,"version":"1.1.1"})");
  b->setze("verbindet", "");
  EXPECT_EQ(json(), R"({"status":"verbindet","chats":0,"nachrichten":0,"version":"1.1.1"})");
}

TEST_F(BrueckeTest, AlleFelderInIhrerReihenfolge) {
  Zustand z;
  z.Status = "gesperrt";
  z.Grund = "g";
  z.QRBild = "q";
  z.QRBis = 1;
  z.Name = "Anna";
  z.Nummer = "49";
  z.GesperrtBis = 2;
  z.Chats = 3;
  z.Nachrichten = 4;
  EXPECT_EQ(gemeinsam::jsonText(alsJson(z)),
            R"({"status":"gesperrt","grund":"g","qrBild":"q","qrBis":1,"name":"Anna","nummer":"49","gesperrtBis":2,"chats":3,"nachrichten":4,"version":"1.1.1"})");
}

TEST_F(BrueckeTest, SperreMitUndOhneDauer) {
  const auto vorher = gemeinsam::inMillis(1h);
  b->ereignis(ev::TemporaryBan{101, 1h});
  const auto nachher = gemeinsam::inMillis(1h);
  Zustand z = gespeichert();
  EXPECT_EQ(z.Status, "gesperrt");
  EXPECT_EQ(z.Grund, (ev::TemporaryBan{101, 1h}).toString());
  EXPECT_GE(z.GesperrtBis, vorher);
  EXPECT_LE(z.GesperrtBis, nachher);
  const auto bis = z.GesperrtBis;
  b->ereignis(ev::TemporaryBan{102, 0ms});
  z = gespeichert();
  EXPECT_EQ(z.Grund, (ev::TemporaryBan{102, 0ms}).toString());
  EXPECT_EQ(z.GesperrtBis, bis);
  b->ereignis(ev::Connected{});  // reconnecting keeps it
  EXPECT_EQ(gespeichert().Status, "verbunden");
  EXPECT_EQ(gespeichert().GesperrtBis, bis);
}

TEST_F(BrueckeTest, VerbindungsabbruchNurAusVerbunden) {
  for (const std::string wort : {"gesperrt", "ersetzt", "veraltet", "fehler", "abgemeldet", "qr"}) {
    b->setze(wort, "grund");
    b->ereignis(ev::Disconnected{});
    EXPECT_EQ(gespeichert().Status, wort);
    EXPECT_EQ(gespeichert().Grund, "grund");
  }
  b->ereignis(ev::Connected{});
  b->ereignis(ev::Disconnected{});
  EXPECT_EQ(gespeichert().Status, "getrennt");
  EXPECT_EQ(gespeichert().Grund, "");
}

TEST_F(BrueckeTest, AbgelehnteVerbindungen) {
  b->ereignis(ev::Connected{});
  for (const int code : {401, 402}) {
    b->ereignis(ev::ConnectFailure{code});
    EXPECT_EQ(gespeichert().Status, "verbunden") << code;
  }
  for (const int code : {409, 403, 500}) {
    b->ereignis(ev::ConnectFailure{code});
    EXPECT_EQ(gespeichert().Status, "fehler");
    EXPECT_EQ(gespeichert().Grund, "verbindung-" + std::to_string(code));
  }
}

TEST_F(BrueckeTest, EinfacheWoerter) {
  const std::vector<std::pair<wa::Event, std::string>> faelle = {
      {ev::ClientOutdated{}, "veraltet"}, {ev::StreamReplaced{}, "ersetzt"},
      {ev::PairSuccess{}, "verbindet"}, {ev::Connected{}, "verbunden"}};
  for (const auto& [ereignis, wort] : faelle) {
    b->setze("qr", "x");
    b->ereignis(ereignis);
    const Zustand z = gespeichert();
    EXPECT_EQ(z.Status, wort);
    EXPECT_EQ(z.Grund, "");
    EXPECT_EQ(z.QRBild, "");
    EXPECT_EQ(z.QRBis, 0);
  }
  // An unlinked device has no number; its push name is empty.
  b->ereignis(ev::PushNameSetting{"Anna"});
  EXPECT_EQ(gespeichert().Nummer, "");
}

TEST_F(BrueckeTest, NachrichtLandetImArchivUndWirdGezaehlt) {
  ev::Message n;
  n.info.chat = wa::newJid("4917012345", wa::DefaultUserServer);
  n.info.sender = n.info.chat;
  n.info.id = "ABC";
  n.info.timestamp = std::chrono::system_clock::now();
  auto inhalt = std::make_shared<wa::proto::Message>();
  inhalt->set_conversation("Hallo");
  n.message = inhalt;
  b->ereignis(n);
  const Zustand z = b->status();
  EXPECT_EQ(z.Chats, 1);
  EXPECT_EQ(z.Nachrichten, 1);
}

TEST_F(BrueckeTest, AbmeldungVomHandyLoeschtUndEndetMitDrei) {
  std::filesystem::create_directories(ordner / "medien");
  b->ereignis(ev::LoggedOut{});
  EXPECT_EQ(ende(3s), 3);
  const Zustand z = gespeichert();
  EXPECT_EQ(z.Status, "abgemeldet");
  EXPECT_EQ(z.Grund, "am-handy-getrennt");
  EXPECT_FALSE(std::filesystem::exists(ordner / "nachrichten.db"));
  EXPECT_FALSE(std::filesystem::exists(ordner / "sitzung.db"));
  EXPECT_FALSE(std::filesystem::exists(ordner / "medien"));
  // After the erasure the counts fail and show as 0; schliessen again does nothing.
  EXPECT_EQ(b->status().Nachrichten, 0);
  b->schliessen();
}

TEST_F(BrueckeTest, ZweiLoeschungenZugleichLegenZweimalDreiAb) {
  std::thread a([&] { b->allesLoeschen(true, "abgemeldet"); });
  b->ereignis(ev::LoggedOut{});
  a.join();
  EXPECT_EQ(ende(3s), 3);
  EXPECT_EQ(ende(3s), 3);
  EXPECT_FALSE(b->ende.sende(0) && b->ende.sende(0) && b->ende.sende(0));
}

TEST_F(BrueckeTest, AnmeldenOhneDienstScheitertUndDarfWiederholtWerden) {
  for (int i = 0; i < 2; ++i) {
    const auto r = b->anmelden();
    ASSERT_FALSE(r.has_value());
    const Zustand z = gespeichert();
    EXPECT_EQ(z.Status, "fehler");
    EXPECT_EQ(z.Grund, r.error());
    EXPECT_FALSE(b->verbindung.anmeldungLaeuft());
  }
}

TEST_F(BrueckeTest, NEBENLAEUFIG_VieleZustellerZugleich) {
  std::atomic<bool> fertig{false};
  std::thread leser([&] {
    while (!fertig) (void)b->status();
  });
  std::vector<std::thread> zusteller;
  for (int t = 0; t < 4; ++t) {
    zusteller.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        switch ((i + t) % 6) {
          case 0: b->ereignis(ev::Connected{}); break;
          case 1: b->ereignis(ev::Disconnected{}); break;
          case 2: b->ereignis(ev::TemporaryBan{101, 1s}); break;
          case 3: b->ereignis(ev::PushNameSetting{"x"}); break;
          case 4: b->ereignis(ev::ConnectFailure{409}); break;
          default: b->setze("qr", ""); break;
        }
      }
    });
  }
  for (auto& z : zusteller) z.join();
  fertig = true;
  leser.join();
  EXPECT_NE(gespeichert().Status, "");
}

}  // namespace
}  // namespace talsteg
