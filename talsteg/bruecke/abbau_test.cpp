// Destroying a connected bridge while its client delivers messages, a linking attempt waits on
// its QR channel, a group query waits for the service and an erasure runs. The first client
// keeps the library's thread contract (deliveries on threads of its own, disconnect ends the
// QR channel and pending queries, the destructor waits for running deliveries) and records
// what was still running when it went; the second test uses the library itself against
// wa-dienst. The sanitizer builds see the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "talsteg/archiv/test_bruecke.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/bruecke/start.h"
#include "talsteg/bruecke/testhilfe.h"

namespace talsteg {
namespace {

using namespace std::chrono_literals;

// What the client saw, shared with the test so that it outlives the client.
struct Protokoll {
  std::atomic<int> zustellungen{0};       // handler calls that returned
  std::atomic<int> imHandler{0};          // handler calls running
  std::atomic<int> qrWartende{0};         // callers blocked in the QR channel's next()
  std::atomic<int> gruppenFragen{0};      // group queries waiting for an answer
  std::atomic<bool> qrGezeigt{false};
  // Taken in the client's destructor, after its delivery threads were joined.
  int imHandlerAmEnde = -1;
  int qrWartendeAmEnde = -1;
  int gruppenFragenAmEnde = -1;
};

class ZustellKlient final : public wa::Client {
 public:
  class Kanal final : public wa::QrChannel {
   public:
    explicit Kanal(std::shared_ptr<Protokoll> p) : p_(std::move(p)) {}
    std::optional<wa::QrItem> next() override {
      std::unique_lock s(mu_);
      if (!ersterGegeben_) {
        ersterGegeben_ = true;
        return wa::QrItem{"code", std::nullopt, "2@abc,def,ghi", 20s};
      }
      ++p_->qrWartende;
      wechsel_.wait(s, [&] { return zu_; });
      --p_->qrWartende;
      return std::nullopt;
    }
    void schliesse() {
      {
        std::lock_guard s(mu_);
        zu_ = true;
      }
      wechsel_.notify_all();
    }

   private:
    std::shared_ptr<Protokoll> p_;
    std::mutex mu_;
    std::condition_variable wechsel_;
    bool ersterGegeben_ = false;
    bool zu_ = false;
  };

  ZustellKlient(std::shared_ptr<test::TestGeraet> g, std::shared_ptr<Protokoll> p)
      : geraet_(std::move(g)), p_(std::move(p)) {}

  ~ZustellKlient() override {
    disconnect();
    for (auto& f : faeden_) f.join();
    p_->imHandlerAmEnde = p_->imHandler.load();
    p_->qrWartendeAmEnde = p_->qrWartende.load();
    p_->gruppenFragenAmEnde = p_->gruppenFragen.load();
  }

  std::shared_ptr<wa::Device> store() const override { return geraet_; }
  void setEventHandler(EventHandler h) override { handler_ = std::move(h); }

  // Starts three delivery threads: messages to a person and to groups, one logout on request.
  wa::Result<void> connect() override {
    std::lock_guard s(mu_);
    if (verbunden_ || !faeden_.empty()) return {};
    verbunden_ = true;
    for (int t = 0; t < 3; ++t) {
      faeden_.emplace_back([this, t] {
        for (int i = 0; verbunden(); ++i) {
          wa::Event e = abmelden_.exchange(false) ? wa::Event(wa::events::LoggedOut{})
                                                  : wa::Event(nachricht(t, i));
          ++p_->imHandler;
          (void)handler_(e);
          --p_->imHandler;
          ++p_->zustellungen;
        }
      });
    }
    return {};
  }

  // Like the library: stops delivering new events and ends the QR channel and the pending
  // queries; deliveries already in the handler run on.
  void disconnect() override {
    std::shared_ptr<Kanal> kanal;
    {
      std::lock_guard s(mu_);
      verbunden_ = false;
      kanal = std::move(kanal_);
    }
    wechsel_.notify_all();
    if (kanal) kanal->schliesse();
  }
  bool isConnected() const override { return verbunden(); }
  bool isLoggedIn() const override { return verbunden(); }

  wa::Result<std::shared_ptr<wa::QrChannel>> getQRChannel(const wa::Context&) override {
    std::lock_guard s(mu_);
    kanal_ = std::make_shared<Kanal>(p_);
    return std::shared_ptr<wa::QrChannel>(kanal_);
  }
  wa::Result<void> logout(const wa::Context&) override { return {}; }

  // Waits for an answer that never comes, until the deadline or the disconnect.
  wa::Result<wa::GroupInfo> getGroupInfo(const wa::Context& ctx, const wa::Jid&) override {
    ++p_->gruppenFragen;
    std::unique_lock s(mu_);
    wechsel_.wait_until(s, *ctx.deadline(), [&] { return !verbunden_; });
    --p_->gruppenFragen;
    return wa::fail("client was disconnected");
  }
  wa::Result<wa::SendResponse> sendMessage(const wa::Context&, const wa::Jid&,
                                           const wa::proto::Message&) override {
    return wa::fail("not in this test");
  }
  wa::Result<std::string> download(const wa::Context&, const wa::proto::AudioMessage&,
                                   std::uint64_t) override {
    return wa::fail("not in this test");
  }
  wa::Result<wa::events::Message> parseWebMessage(const wa::Jid&,
                                                  const wa::proto::WebMessageInfo&) override {
    return wa::fail("not in this test");
  }

  void meldeAb() { abmelden_ = true; }

 private:
  bool verbunden() const {
    std::lock_guard s(mu_);
    return verbunden_;
  }
  static wa::events::Message nachricht(int faden, int i) {
    const std::string chat = i % 4 == 0 ? "1203630" + std::to_string(i % 40) + "@g.us"
                                        : "49170" + std::to_string(faden) + "@s.whatsapp.net";
    return test::TestBruecke::ereignis(chat, "4917099@s.whatsapp.net",
                                       "M" + std::to_string(faden) + "-" + std::to_string(i),
                                       R"({"conversation":"Hallo"})");
  }

  std::shared_ptr<test::TestGeraet> geraet_;
  std::shared_ptr<Protokoll> p_;
  EventHandler handler_;
  mutable std::mutex mu_;
  std::condition_variable wechsel_;
  bool verbunden_ = false;
  std::shared_ptr<Kanal> kanal_;
  std::atomic<bool> abmelden_{false};
  std::vector<std::thread> faeden_;
};

// schliessen may run on several threads at once (an erasure, the main flow, the destructor):
// each must return only once every task has ended, not just the caller that joined it.
TEST(Abbau, GleichzeitigesWartenKehrtErstNachDerLetztenAufgabeZurueck) {
  Hintergrund aufgaben;
  std::atomic<bool> frei{false};
  std::atomic<bool> fertig{false};
  aufgaben.starte([&] {
    while (!frei) std::this_thread::sleep_for(1ms);
    fertig = true;
  });
  std::atomic<int> zuFrueh{0};
  std::vector<std::thread> wartende;
  for (int i = 0; i < 3; ++i) {
    wartende.emplace_back([&] {
      aufgaben.warte();
      if (!fertig) ++zuFrueh;
    });
  }
  std::this_thread::sleep_for(50ms);
  frei = true;
  for (auto& w : wartende) w.join();
  EXPECT_EQ(zuFrueh, 0);
  // Closed: a later task does not start.
  std::atomic<bool> gelaufen{false};
  aufgaben.starte([&] { gelaufen = true; });
  aufgaben.warte();
  EXPECT_FALSE(gelaufen);
}

TEST(Abbau, VerbundeneBrueckeMitZustellungQrAufgabeGruppenfrageUndLoeschung) {
  // The erasure is asked for at different moments before the bridge goes: not yet begun,
  // just begun, and well under way.
  for (const auto vorAbbau : {0ms, 2ms, 20ms}) {
    SCOPED_TRACE(vorAbbau.count());
    archiv::TestOrdner ordner;
    auto protokoll = std::make_shared<Protokoll>();
    {
      auto b = std::make_unique<Bruecke>();
      b->daten = ordner.pfad().string();
      auto speicher = archiv::OeffneSpeicher(ordner.datei("nachrichten.db"));
      ASSERT_TRUE(speicher) << speicher.error().text;
      b->speicher = std::move(*speicher);
      auto selbst = neuesSelbst();
      ASSERT_TRUE(selbst);
      b->selbst = std::move(*selbst);
      auto geraet = std::make_shared<test::TestGeraet>();  // not linked: anmelden shows a QR code
      auto klient = std::make_unique<ZustellKlient>(geraet, protokoll);
      ZustellKlient* k = klient.get();
      b->client = std::move(klient);
      Bruecke* zeiger = b.get();
      b->client->setEventHandler([zeiger](const wa::Event& e) { return zeiger->ereignis(e); });

      ASSERT_TRUE(b->anmelden());
      const auto bis = std::chrono::steady_clock::now() + 20s;
      while (!(protokoll->qrWartende.load() == 1 && protokoll->gruppenFragen.load() > 0 &&
               protokoll->zustellungen.load() > 30)) {
        ASSERT_LT(std::chrono::steady_clock::now(), bis) << "nicht alles in Gang";
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_EQ(b->status().Status, "qr");
      k->meldeAb();
      std::this_thread::sleep_for(vorAbbau);
      b.reset();
    }
    EXPECT_EQ(protokoll->imHandlerAmEnde, 0);
    EXPECT_EQ(protokoll->qrWartendeAmEnde, 0);
    EXPECT_EQ(protokoll->gruppenFragenAmEnde, 0);
  }
}

TEST(Abbau, EchterKlientMitteImZustellenUndLoeschen) {
  test::WaDienst dienst;
  test::TempOrdner ordner;
  ASSERT_EQ(dienst.befehl({{"befehl", "konto"}, {"nummer", "4917099887766"}, {"name", "Anna"}, {"lid", "777"}})["ok"],
            true);
  ::setenv("WA_DIENST", ("127.0.0.1:" + std::to_string(dienst.port())).c_str(), 1);
  auto neu = neueBruecke(ordner.pfad(), std::string(32, 't'));
  ASSERT_TRUE(neu) << neu.error();
  std::unique_ptr<Bruecke> b = std::move(*neu);

  ASSERT_TRUE(b->anmelden());
  ASSERT_TRUE(test::warteBis([&] { return b->status().Status == "qr"; }));
  ASSERT_EQ(dienst.befehl({{"befehl", "scannen"}})["ok"], true);
  ASSERT_TRUE(test::warteBis([&] { return b->status().Status == "verbunden"; }));

  for (int i = 0; i < 300; ++i) {
    const std::string chat = i % 3 == 0 ? "1203630" + std::to_string(i % 7) + "@g.us"
                                        : "49170" + std::to_string(i % 5) + "@s.whatsapp.net";
    ASSERT_EQ(dienst.befehl({{"befehl", "nachricht"}, {"chat", chat}, {"absender", "4917055@s.whatsapp.net"},
                             {"inhalt", {{"conversation", "Hallo " + std::to_string(i)}}}})["ok"],
              true);
  }
  ASSERT_TRUE(test::warteBis([&] { return b->status().Nachrichten > 0; }));
  ASSERT_EQ(dienst.befehl({{"befehl", "abmelden"}})["ok"], true);
  b.reset();
  ::unsetenv("WA_DIENST");
}

}  // namespace
}  // namespace talsteg
