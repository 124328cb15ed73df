// A bridge on the client fakes of test_klient.h with a real archive and self-chat state in a
// fresh folder, and helpers to build contents, events and requests. Test-only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "gemeinsam/json.h"
#include "gemeinsam/zeit.h"
#include "talsteg/archiv/test_ordner.h"
#include "talsteg/ausgang/selbst.h"
#include "talsteg/bruecke/bruecke.h"
#include "talsteg/archiv/test_klient.h"
#include "wa/client.h"

namespace talsteg::test {

// A message content from its protobuf JSON form, e.g. {"conversation":"Hallo"}.
inline std::shared_ptr<const wa::proto::Message> inhalt(const std::string& json) {
  auto m = std::make_shared<wa::proto::Message>();
  auto status = google::protobuf::util::JsonStringToMessage(json, m.get());
  EXPECT_TRUE(status.ok()) << json;
  return m;
}

template <class M>
M ausJson(const std::string& json) {
  M m;
  auto status = google::protobuf::util::JsonStringToMessage(json, &m);
  EXPECT_TRUE(status.ok()) << json;
  return m;
}

// A bridge on the fakes, linked as 4915112345678:7@s.whatsapp.net with lid 99887766@lid,
// with a real archive (unless the test opens its own) and self-chat state in a fresh folder.
struct TestBruecke {
  explicit TestBruecke(bool mitArchiv = true) {
    geraet->eigen = jid("4915112345678:7@s.whatsapp.net");
    geraet->eigeneLid = jid("99887766@lid");
    auto k = std::make_unique<TestKlient>(geraet);
    klient = k.get();
    b.client = std::move(k);
    b.daten = ordner.pfad().string();
    if (mitArchiv) {
      auto s = archiv::OeffneSpeicher(ordner.datei("nachrichten.db"));
      EXPECT_TRUE(s) << s.error().text;
      if (s) b.speicher = std::move(*s);
    }
    auto selbst = neuesSelbst();
    EXPECT_TRUE(selbst);
    if (selbst) b.selbst = std::move(*selbst);
  }

  // A live message event.
  static wa::events::Message ereignis(const std::string& chat, const std::string& absender,
                                      const std::string& id, const std::string& json,
                                      bool vonMir = false, std::int64_t sekunden = 1'765'000'000,
                                      const std::string& pushName = "") {
    wa::events::Message e;
    e.info.chat = jid(chat);
    e.info.sender = jid(absender);
    e.info.isFromMe = vonMir;
    e.info.id = id;
    e.info.pushName = pushName;
    e.info.timestamp = std::chrono::system_clock::time_point(std::chrono::seconds(sekunden));
    if (!json.empty()) e.message = inhalt(json);
    return e;
  }

  std::vector<archiv::Chat> chats() {
    auto c = b.speicher->Chats("", 1000);
    EXPECT_TRUE(c);
    return c.value_or(std::vector<archiv::Chat>{});
  }
  std::optional<archiv::Chat> chat(const std::string& j) {
    for (auto& c : chats()) {
      if (c.jid == j) return c;
    }
    return std::nullopt;
  }
  std::vector<archiv::Nachricht> nachrichten(const std::string& chatJid) {
    auto n = b.speicher->Nachrichten(chatJid, 0, 1000);
    EXPECT_TRUE(n);
    return n.value_or(std::vector<archiv::Nachricht>{});
  }

  archiv::TestOrdner ordner;
  std::shared_ptr<TestGeraet> geraet = std::make_shared<TestGeraet>();
  TestKlient* klient = nullptr;
  Bruecke b;
};

// A request as the server hands it to a handler.
inline Anfrage anfrage(std::string methode, std::vector<std::pair<std::string, std::string>> parameter = {},
                       std::optional<std::string> koerper = std::nullopt,
                       std::string inhaltsTyp = "application/json") {
  Anfrage a;
  a.methode = std::move(methode);
  a.parameter = std::move(parameter);
  if (koerper) {
    a.koepfe.push_back({"Content-Type", inhaltsTyp});
    a.leseKoerper = [k = *koerper](std::size_t hoechstens) -> std::expected<std::string, std::string> {
      return k.substr(0, hoechstens);
    };
  } else {
    a.leseKoerper = [](std::size_t) -> std::expected<std::string, std::string> { return ""; };
  }
  return a;
}

inline gemeinsam::Json json(const Antwort& antwort) {
  EXPECT_FALSE(antwort.koerper.empty());
  EXPECT_EQ(antwort.koerper.back(), '\n');
  return gemeinsam::Json::parse(antwort.koerper, nullptr, false);
}

// The error envelope as text, e.g. 400 {"code":"chat","ok":false,"text":"Chat fehlt."}.
inline std::string fehlerText(const Antwort& antwort) {
  return std::to_string(antwort.status) + " " +
         antwort.koerper.substr(0, antwort.koerper.empty() ? 0 : antwort.koerper.size() - 1);
}

}  // namespace talsteg::test
