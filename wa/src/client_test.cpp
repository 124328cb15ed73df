// The client against a scripted service: transport faults, deadlines, reconnect, cleanup.
#include "wa/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "attrappe.h"
#include "geraet.h"
#include "testhilfe.h"
#include "wa/props.h"

namespace wa {
namespace {

using namespace std::chrono_literals;
using test::Attrappe;

proto::ServerFrame verbunden() {
  proto::ServerFrame f;
  f.mutable_connected()->set_pushname("Ada");
  f.mutable_connected()->set_lid("777@lid");
  return f;
}

class KlientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Container::open(ordner_.sitzung(), noopLogger());
    ASSERT_TRUE(c);
    container_ = *c;
    geraet_ = std::dynamic_pointer_cast<intern::Geraet>(*container_->getFirstDevice());
  }
  void koppeln() { ASSERT_TRUE(geraet_->gekoppelt(*parseJid("4917011:4@s.whatsapp.net"), Jid{}, "")); }
  std::unique_ptr<Client> klient() {
    auto k = Client::create(geraet_, log_);
    k->setEventHandler(sammler_.handler());
    return k;
  }

  test::TempOrdner ordner_;
  std::shared_ptr<Container> container_;
  std::shared_ptr<intern::Geraet> geraet_;
  std::shared_ptr<test::Protokoll> log_ = std::make_shared<test::Protokoll>();
  test::Sammler sammler_;
};

TEST_F(KlientTest, VerbindetMeldetSichAnUndSendetHallo) {
  koppeln();
  setDeviceProps(DeviceProps{"Testsystem", {1, 2, 3}, PlatformType::DESKTOP});
  proto::Hello hallo;
  Attrappe dienst([&](int fd, int) {
    auto f = Attrappe::lies(fd);
    if (!f) return;
    hallo = f->hello();
    Attrappe::schreib(fd, verbunden());
    Attrappe::bisZu(fd);
  });
  ::setenv("WA_DIENST", dienst.adresse().c_str(), 1);
  auto k = klient();
  ASSERT_TRUE(k->connect());
  EXPECT_TRUE(k->isConnected());
  EXPECT_TRUE(k->isLoggedIn());
  ASSERT_TRUE(sammler_.warte<events::Connected>());
  k->disconnect();
  EXPECT_FALSE(k->isConnected());
  EXPECT_EQ(hallo.jid(), "4917011:4@s.whatsapp.net");
  EXPECT_EQ(hallo.identitykey(), *geraet_->identitaetsSchluessel());
  EXPECT_EQ(hallo.os(), "Testsystem");
  EXPECT_EQ(std::vector<std::uint32_t>(hallo.version().begin(), hallo.version().end()),
            (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(hallo.platformtype(), 7);
  EXPECT_EQ(geraet_->pushName(), "Ada");
  EXPECT_EQ(geraet_->lid().toString(), "777@lid");
  // A user disconnect is no drop: no event, no reconnect.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sammler_.anzahl<events::Disconnected>(), 0u);
  EXPECT_EQ(dienst.verbindungen(), 1);
}

// error paths

TEST_F(KlientTest, OhneDienstAdresseOderDienst) {
  koppeln();
  auto k = klient();
  ::unsetenv("WA_DIENST");
  auto r = k->connect();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WA_DIENST is not set");

  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);  // nobody listens on this port now
  ::setenv("WA_DIENST", ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
  r = k->connect();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Connection refused"), std::string::npos) << r.error().message;
  EXPECT_FALSE(k->isConnected());

  proto::Message text;
  text.set_conversation("x");
  auto gesendet = k->sendMessage(Context::background(), *parseJid("49@s.whatsapp.net"), text);
  ASSERT_FALSE(gesendet);
  EXPECT_EQ(gesendet.error().message, "not connected");
  EXPECT_EQ(k->getGroupInfo(Context::background(), *parseJid("1@g.us")).error().message, "not connected");
  EXPECT_EQ(k->logout(Context::background()).error().message, "not connected");
}

TEST_F(KlientTest, KaputteRahmenTrennenMitWarnungUndVerbindenNeu) {
  koppeln();
  struct Fall {
    const char* name;
    std::string bytes;
    const char* warnung;
  };
  proto::ServerFrame ohneRumpf;
  ohneRumpf.set_requestid(5);
  std::string ohneRumpfBytes = ohneRumpf.SerializeAsString();
  const Fall faelle[] = {
      {"zu lang", std::string("\x01\x00\x00\x01", 4), "too large"},
      {"kein Protobuf", std::string("\x00\x00\x00\x03\xff\xff\xff", 7), "does not parse"},
      {"leerer Rahmen", std::string("\x00\x00\x00\x00", 4), "without a known body"},
      {"ohne Rumpf", std::string("\x00\x00\x00", 3) + static_cast<char>(ohneRumpfBytes.size()) + ohneRumpfBytes,
       "without a known body"},
      {"mitten im Rahmen weg", std::string("\x00\x00\x00\x10\x12\x00", 6), "middle of a frame"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto log = std::make_shared<test::Protokoll>();
    test::Sammler sammler;
    Attrappe dienst([&](int fd, int nr) {
      if (!Attrappe::lies(fd)) return;
      Attrappe::schreib(fd, verbunden());
      if (nr == 0) {
        Attrappe::roh(fd, f.bytes);
        if (std::string_view(f.name) == "mitten im Rahmen weg") return;  // vanishes
      }
      Attrappe::bisZu(fd);
    });
    ::setenv("WA_DIENST", dienst.adresse().c_str(), 1);
    auto k = Client::create(geraet_, log);
    k->setEventHandler(sammler.handler());
    ASSERT_TRUE(k->connect());
    ASSERT_TRUE(sammler.warte<events::Disconnected>());
    ASSERT_TRUE(sammler.warte<events::Connected>(2)) << "no reconnect";
    EXPECT_TRUE(k->isLoggedIn());
    EXPECT_TRUE(log->enthaelt(f.warnung)) << fmt::format("{}", fmt::join(log->zeilen(), "\n"));
    EXPECT_TRUE(log->enthaelt("connection to the service lost"));
    EXPECT_EQ(dienst.verbindungen(), 2);
    k.reset();
  }
}

TEST_F(KlientTest, AntwortNachFristWirdVerworfen) {
  koppeln();
  Attrappe dienst([&](int fd, int) {
    if (!Attrappe::lies(fd)) return;
    Attrappe::schreib(fd, verbunden());
    while (auto f = Attrappe::lies(fd)) {
      proto::ServerFrame antwort;
      antwort.set_requestid(f->requestid());
      if (f->send().to() == "1@s.whatsapp.net") std::this_thread::sleep_for(300ms);  // too late
      antwort.mutable_response()->set_id("ID" + f->send().to());
      antwort.mutable_response()->set_timestampms(1700000000123);
      Attrappe::schreib(fd, antwort);
    }
  });
  ::setenv("WA_DIENST", dienst.adresse().c_str(), 1);
  auto k = klient();
  ASSERT_TRUE(k->connect());
  proto::Message text;
  text.set_conversation("Hallo");
  auto spaet = k->sendMessage(Context::withTimeout(100ms), *parseJid("1@s.whatsapp.net"), text);
  ASSERT_FALSE(spaet);
  EXPECT_EQ(spaet.error().message, "context deadline exceeded");
  // The late answer of the first request must not be taken for the second one's.
  auto r = k->sendMessage(Context::withTimeout(5s), *parseJid("2@s.whatsapp.net"), text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->id, "ID2@s.whatsapp.net");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(r->timestamp.time_since_epoch()).count(),
            1700000000123);
  auto abgelaufen = k->sendMessage(Context::withTimeout(-1ms), *parseJid("2@s.whatsapp.net"), text);
  EXPECT_EQ(abgelaufen.error().message, "context deadline exceeded");
  EXPECT_TRUE(k->isConnected());
}

TEST_F(KlientTest, KeineFaedenOderDeskriptorenBleibenUebrig) {
  koppeln();
  (void)geraet_->identitaetsSchluessel();
  // ThreadSanitizer starts a helper thread with the process's first thread; let that happen
  // before counting.
  std::thread([] {}).join();
  auto faeden = test::faedenDesProzesses();
  auto fds = test::deskriptoren();
  {
    Attrappe dienst([&](int fd, int nr) {
      if (!Attrappe::lies(fd)) return;
      Attrappe::schreib(fd, verbunden());
      for (int i = 0; i < 20; ++i) {
        proto::ServerFrame m;
        m.mutable_message()->set_chat("49@s.whatsapp.net");
        m.mutable_message()->set_id(fmt::format("M{}-{}", nr, i));
        Attrappe::schreib(fd, m);
      }
      if (nr == 0) return;  // first connection drops: the client reconnects
      Attrappe::bisZu(fd);
    });
    ::setenv("WA_DIENST", dienst.adresse().c_str(), 1);
    auto k = klient();
    ASSERT_TRUE(k->connect());
    ASSERT_TRUE(sammler_.warte<events::Connected>(2));
    k->disconnect();
    ASSERT_TRUE(k->connect());
    ASSERT_TRUE(sammler_.warte<events::Connected>(3));
    // Destroyed while connected.
  }
  EXPECT_TRUE(test::bis([&] { return test::faedenDesProzesses() == faeden; })) << test::faedenDesProzesses();
  EXPECT_EQ(test::deskriptoren(), fds);
}

}  // namespace
}  // namespace wa
