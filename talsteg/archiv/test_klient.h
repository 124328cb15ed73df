// Fakes of the client library for tests and benchmarks: a device with contact and
// hidden-number stores, and a client with scripted group queries, sends and downloads. They
// are thread-safe like the library they stand in for. Test-only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wa/client.h"

namespace talsteg::test {

// REQUIRES: a valid address text.
inline wa::Jid jid(const std::string& text) {
  auto j = wa::parseJid(text);
  if (!j) std::abort();
  return *j;
}

class TestGeraet : public wa::Device {
 public:
  struct Kontakte : wa::ContactStore {
    TestGeraet* g;
    wa::Result<wa::ContactInfo> getContact(const wa::Jid& j) override {
      std::lock_guard s(g->mu);
      if (g->kontaktFehler) return wa::fail("contact store broken");
      auto it = g->kontakte.find(j.toString());
      return it == g->kontakte.end() ? wa::ContactInfo{} : it->second;
    }
  };
  struct Lids : wa::LidStore {
    TestGeraet* g;
    wa::Result<wa::Jid> getPNForLID(const wa::Jid& l) override {
      std::lock_guard s(g->mu);
      if (g->lidFehler) return wa::fail("lid store broken");
      auto it = g->lidZuordnung.find(l.toString());
      return it == g->lidZuordnung.end() ? wa::Jid{} : it->second;
    }
  };

  TestGeraet() {
    kontaktStore.g = this;
    lidStore.g = this;
  }

  std::optional<wa::Jid> id() const override {
    std::lock_guard s(mu);
    return eigen;
  }
  wa::Jid lid() const override {
    std::lock_guard s(mu);
    return eigeneLid;
  }
  std::string pushName() const override { return "Ich"; }
  wa::ContactStore* contacts() override { return mitKontakten ? &kontaktStore : nullptr; }
  wa::LidStore* lids() override { return mitLids ? &lidStore : nullptr; }
  wa::Result<void> deleteDevice(const wa::Context&) override {
    std::lock_guard s(mu);
    eigen.reset();
    return {};
  }

  void kontakt(const std::string& j, wa::ContactInfo info) {
    std::lock_guard s(mu);
    info.found = true;
    kontakte[j] = std::move(info);
  }
  void lidZu(const std::string& lid, const std::string& pn) {
    std::lock_guard s(mu);
    lidZuordnung[lid] = jid(pn);
  }

  mutable std::mutex mu;
  std::optional<wa::Jid> eigen;
  wa::Jid eigeneLid;
  std::map<std::string, wa::ContactInfo> kontakte;
  std::map<std::string, wa::Jid> lidZuordnung;
  bool kontaktFehler = false;
  bool lidFehler = false;
  bool mitKontakten = true;
  bool mitLids = true;
  Kontakte kontaktStore;
  Lids lidStore;
};

// Waits like a library call that honours its context: until `dauer` passed (true) or the
// deadline came first (false).
inline bool warteBis(const wa::Context& ctx, std::chrono::milliseconds dauer) {
  auto ende = std::chrono::steady_clock::now() + dauer;
  if (auto frist = ctx.deadline(); frist && *frist < ende) {
    std::this_thread::sleep_until(*frist);
    return false;
  }
  std::this_thread::sleep_until(ende);
  return true;
}

class TestKlient : public wa::Client {
 public:
  struct Gesendet {
    wa::Jid an;
    wa::proto::Message nachricht;
    wa::SendResponse antwort;
  };

  explicit TestKlient(std::shared_ptr<TestGeraet> g) : geraet(std::move(g)) {}

  std::shared_ptr<wa::Device> store() const override { return geraet; }
  void setEventHandler(EventHandler) override {}
  wa::Result<void> connect() override { return {}; }
  void disconnect() override { verbunden = false; }
  bool isConnected() const override { return verbunden; }
  bool isLoggedIn() const override { return angemeldet; }
  wa::Result<std::shared_ptr<wa::QrChannel>> getQRChannel(const wa::Context&) override {
    return wa::fail("not in tests");
  }
  wa::Result<void> logout(const wa::Context&) override { return {}; }

  wa::Result<wa::GroupInfo> getGroupInfo(const wa::Context& ctx, const wa::Jid& g) override {
    std::unique_lock s(mu);
    if (ctx.deadline()) {
      letzteGruppenFrist = std::chrono::duration_cast<std::chrono::milliseconds>(
          *ctx.deadline() - std::chrono::steady_clock::now());
    }
    ++gruppenFragen;
    bool offen = ctx.deadline() ? torWechsel.wait_until(s, *ctx.deadline(), [&] { return gruppenTorOffen; })
                                : (torWechsel.wait(s, [&] { return gruppenTorOffen; }), true);
    if (!offen) return wa::fail("context deadline exceeded");
    if (!gruppenFehler.empty()) return wa::fail(gruppenFehler);
    return wa::GroupInfo{g, gruppenBetreff[g.toString()]};
  }

  wa::Result<wa::SendResponse> sendMessage(const wa::Context& ctx, const wa::Jid& an,
                                           const wa::proto::Message& m) override {
    std::string fehlerText;
    std::chrono::milliseconds verzoegerung{0};
    {
      std::lock_guard s(mu);
      fehlerText = sendenFehler;
      verzoegerung = sendenVerzoegerung;
    }
    if (!warteBis(ctx, verzoegerung)) return wa::fail("context deadline exceeded");
    if (!fehlerText.empty()) return wa::fail(fehlerText);
    std::lock_guard s(mu);
    wa::SendResponse antwort{"3EB0" + std::to_string(++zaehler),
                             std::chrono::system_clock::time_point(std::chrono::microseconds(
                                 1'765'000'000'000'000 + 1'234'567 * zaehler))};
    gesendet.push_back({an, m, antwort});
    return antwort;
  }

  // Like the library, a file above the limit is refused.
  wa::Result<std::string> download(const wa::Context& ctx, const wa::proto::AudioMessage& a,
                                   std::uint64_t maxSize) override {
    std::function<wa::Result<std::string>(const wa::Context&, const wa::proto::AudioMessage&)> f;
    {
      std::lock_guard s(mu);
      f = laden;
    }
    if (!f) return wa::fail("no media");
    auto daten = f(ctx, a);
    if (daten && daten->size() > maxSize) return wa::fail(std::string(wa::errMediaTooLarge));
    return daten;
  }

  // Like the library: the stored record's key gives id, own flag and sender.
  wa::Result<wa::events::Message> parseWebMessage(const wa::Jid& chat,
                                                  const wa::proto::WebMessageInfo& info) override {
    if (!info.has_key() || info.key().id().empty()) return wa::fail("message has no key");
    wa::events::Message e;
    e.info.chat = chat;
    e.info.isFromMe = info.key().fromme();
    e.info.id = info.key().id();
    e.info.pushName = info.pushname();
    e.info.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(info.messagetimestamp()));
    if (e.info.isFromMe) {
      e.info.sender = geraet->id().value_or(wa::Jid{});
    } else if (!info.key().participant().empty()) {
      auto p = wa::parseJid(info.key().participant());
      if (!p) return wa::fail("bad participant");
      e.info.sender = *p;
    } else {
      e.info.sender = chat;
    }
    if (info.has_message()) e.message = std::make_shared<wa::proto::Message>(info.message());
    return e;
  }

  void gruppenTor(bool offen) {
    {
      std::lock_guard s(mu);
      gruppenTorOffen = offen;
    }
    torWechsel.notify_all();
  }

  int fragen() {
    std::lock_guard s(mu);
    return gruppenFragen;
  }

  std::vector<Gesendet> alleGesendet() {
    std::lock_guard s(mu);
    return gesendet;
  }

  std::shared_ptr<TestGeraet> geraet;
  std::atomic<bool> verbunden{true};
  std::atomic<bool> angemeldet{true};

  std::mutex mu;
  std::map<std::string, std::string> gruppenBetreff;
  std::string gruppenFehler;
  bool gruppenTorOffen = true;  // while false, group queries wait (until their deadline)
  std::condition_variable torWechsel;
  std::chrono::milliseconds letzteGruppenFrist{0};
  std::string sendenFehler;
  std::chrono::milliseconds sendenVerzoegerung{0};
  std::function<wa::Result<std::string>(const wa::Context&, const wa::proto::AudioMessage&)> laden;
  int zaehler = 0;
  int gruppenFragen = 0;
  std::vector<Gesendet> gesendet;
};

}  // namespace talsteg::test
