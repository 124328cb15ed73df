// The client against the real wa-dienst over loopback, driven through its control input.
#include <gtest/gtest.h>
#include <google/protobuf/util/json_util.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "dienstprozess.h"
#include "testhilfe.h"
#include "wa/client.h"
#include "wa/media.h"

namespace wa {
namespace {

using namespace std::chrono_literals;
using gemeinsam::Json;

using test::jid;

std::string base64(std::string_view daten) {
  std::string aus(4 * ((daten.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(aus.data()),
                          reinterpret_cast<const unsigned char*>(daten.data()), static_cast<int>(daten.size()));
  aus.resize(static_cast<std::size_t>(n));
  return aus;
}

proto::Message text(std::string t) {
  proto::Message m;
  m.set_conversation(std::move(t));
  return m;
}

class DienstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dienst_ = std::make_unique<test::DienstProzess>(WA_DIENST_PROGRAMM);
    ::setenv("WA_DIENST", dienst_->adresse().c_str(), 1);
    oeffneSpeicher();
  }
  void TearDown() override {
    klient_.reset();
    if (container_) (void)container_->close();
    dienst_.reset();
  }

  void oeffneSpeicher() {
    auto c = Container::open(ordner_.sitzung(), log_);
    ASSERT_TRUE(c) << c.error().message;
    container_ = *c;
    geraet_ = *container_->getFirstDevice();
  }

  Client& neuerKlient(std::chrono::milliseconds verweilen = 0ms) {
    klient_ = Client::create(geraet_, log_);
    klient_->setEventHandler(sammler_.handler(verweilen));
    return *klient_;
  }

  // Links the device through the QR flow and waits until it is logged in.
  Client& verknuepft(std::chrono::milliseconds verweilen = 0ms) {
    dienst_->ok({{"befehl", "konto"}, {"nummer", "4917011"}, {"name", "Ada"}, {"lid", "88811"}});
    auto vorher = sammler_.anzahl<events::Connected>();
    auto& k = neuerKlient(verweilen);
    auto qr = k.getQRChannel(Context::background());
    EXPECT_TRUE(qr);
    EXPECT_TRUE(k.connect());
    auto erster = (*qr)->next();
    EXPECT_TRUE(erster && erster->event == "code");
    dienst_->ok({{"befehl", "scannen"}});
    EXPECT_TRUE(sammler_.warte<events::Connected>(vorher + 1));
    return k;
  }

  test::TempOrdner ordner_;
  std::unique_ptr<test::DienstProzess> dienst_;
  std::shared_ptr<test::Protokoll> log_ = std::make_shared<test::Protokoll>();
  std::shared_ptr<Container> container_;
  std::shared_ptr<Device> geraet_;
  test::Sammler sammler_;
  std::unique_ptr<Client> klient_;
};

TEST_F(DienstTest, QrCodesMitAbnehmenderGueltigkeitDannTimeout) {
  dienst_->ok({{"befehl", "qrTakt"}, {"erste", 300}, {"weitere", 100}, {"anzahl", 3}});
  auto& k = neuerKlient();
  auto qr = k.getQRChannel(Context::background());
  ASSERT_TRUE(qr) << qr.error().message;
  ASSERT_TRUE(k.connect());
  EXPECT_TRUE(k.isConnected());
  EXPECT_FALSE(k.isLoggedIn());
  std::vector<QrItem> posten;
  while (auto p = (*qr)->next()) posten.push_back(*p);
  ASSERT_EQ(posten.size(), 4u);
  std::set<std::string> codes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(posten[i].event, "code");
    EXPECT_FALSE(posten[i].code.empty());
    codes.insert(posten[i].code);
  }
  EXPECT_EQ(codes.size(), 3u);
  EXPECT_EQ(posten[0].timeout, 300ms);
  EXPECT_EQ(posten[1].timeout, 100ms);
  EXPECT_EQ(posten[2].timeout, 100ms);
  EXPECT_EQ(posten[3].event, "timeout");
  EXPECT_FALSE(posten[3].error);
  EXPECT_TRUE(test::bis([&] { return !k.isConnected(); }));
  // Unlinked: the client does not reconnect.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(k.isConnected());
  EXPECT_FALSE(geraet_->id());
}

TEST_F(DienstTest, ScannenKoppeltUndKopplungUeberstehtNeustart) {
  dienst_->ok({{"befehl", "konto"}, {"nummer", "4917011"}, {"name", "Ada"}, {"lid", "88811"}});
  dienst_->ok({{"befehl", "kontakt"}, {"jid", "4917022@s.whatsapp.net"}, {"vollerName", "Bea Berg"},
               {"vorname", "Bea"}, {"firmenname", ""}, {"pushName", "Bee"}});
  dienst_->ok({{"befehl", "lid"}, {"lid", "555@lid"}, {"pn", "4917022@s.whatsapp.net"}});
  auto& k = neuerKlient();
  auto qr = k.getQRChannel(Context::background());
  ASSERT_TRUE(qr);
  ASSERT_TRUE(k.connect());
  auto code = (*qr)->next();
  ASSERT_TRUE(code && code->event == "code");
  EXPECT_EQ(dienst_->ok({{"befehl", "qr"}}).at("code"), code->code);
  auto gescannt = dienst_->ok({{"befehl", "scannen"}, {"code", code->code}});
  auto erfolg = (*qr)->next();
  ASSERT_TRUE(erfolg);
  EXPECT_EQ(erfolg->event, "success");
  EXPECT_FALSE((*qr)->next());
  ASSERT_TRUE(sammler_.warte<events::Connected>());
  EXPECT_TRUE(k.isLoggedIn());

  auto paar = sammler_.alle<events::PairSuccess>();
  ASSERT_EQ(paar.size(), 1u);
  EXPECT_EQ(paar[0].id.user, "4917011");
  EXPECT_NE(paar[0].id.device, 0);
  EXPECT_EQ(paar[0].id.server, "s.whatsapp.net");
  EXPECT_EQ(paar[0].lid.toString(), "88811@lid");
  EXPECT_EQ(gescannt.at("geraet"), paar[0].id.toString());
  // Pair success comes before connected.
  auto folge = sammler_.folge();
  auto pos = [&](auto pruefe) { return std::find_if(folge.begin(), folge.end(), pruefe) - folge.begin(); };
  EXPECT_LT(pos([](const Event& e) { return std::holds_alternative<events::PairSuccess>(e); }),
            pos([](const Event& e) { return std::holds_alternative<events::Connected>(e); }));

  auto zustand = dienst_->ok({{"befehl", "zustand"}});
  EXPECT_EQ(zustand.at("verbunden"), true);
  EXPECT_EQ(zustand.at("angemeldet"), true);
  EXPECT_EQ(zustand.at("geraet"), paar[0].id.toString());
  EXPECT_TRUE(test::bis([&] { return geraet_->contacts()->getContact(jid("4917022@s.whatsapp.net"))->found; }));

  // Restart: the store opened anew knows the device; it logs in without a QR code.
  klient_.reset();
  ASSERT_TRUE(container_->close());
  geraet_.reset();
  oeffneSpeicher();
  ASSERT_TRUE(geraet_->id());
  EXPECT_EQ(*geraet_->id(), paar[0].id);
  EXPECT_EQ(geraet_->lid().toString(), "88811@lid");
  EXPECT_EQ(geraet_->pushName(), "Ada");
  auto kontakt = geraet_->contacts()->getContact(jid("4917022@s.whatsapp.net"));
  EXPECT_EQ(kontakt->fullName, "Bea Berg");
  EXPECT_EQ(kontakt->firstName, "Bea");
  EXPECT_EQ(kontakt->pushName, "Bee");
  EXPECT_EQ(geraet_->lids()->getPNForLID(jid("555@lid"))->toString(), "4917022@s.whatsapp.net");
  auto& neu = neuerKlient();
  EXPECT_FALSE(neu.getQRChannel(Context::background()));
  ASSERT_TRUE(neu.connect());
  EXPECT_TRUE(neu.isLoggedIn());
  ASSERT_TRUE(sammler_.warte<events::Connected>(2));
}

TEST_F(DienstTest, NachrichtenUndVerlaufAufMehrerenFaeden) {
  auto& k = verknuepft(40ms);
  (void)k;
  constexpr int anzahl = 12;
  for (int i = 0; i < anzahl; ++i) {
    dienst_->ok({{"befehl", "nachricht"},
                 {"chat", "1203@g.us"},
                 {"absender", "4917022:2@s.whatsapp.net"},
                 {"vonMir", false},
                 {"nachrichtId", fmt::format("N{}", i)},
                 {"pushName", "Bea"},
                 {"zeit", 1700000000123 + i},
                 {"bearbeitet", i == 3},
                 {"inhalt", {{"conversation", fmt::format("Hallo {}", i)}}}});
  }
  dienst_->ok({{"befehl", "nachricht"}, {"chat", "4917022@s.whatsapp.net"}, {"absender", "4917022@s.whatsapp.net"},
               {"nachrichtId", "LEER"}, {"zeit", 1700000000000}});
  dienst_->ok({{"befehl", "verlauf"},
               {"payload",
                {{"syncType", 1},
                 {"conversations",
                  {{{"id", "4917022@s.whatsapp.net"},
                    {"name", "Bea"},
                    {"messages",
                     {{{"message",
                        {{"key", {{"remoteJid", "4917022@s.whatsapp.net"}, {"fromMe", true}, {"id", "ALT1"}}},
                         {"messageTimestamp", "1600000000"},
                         {"message", {{"conversation", "früher"}}}}}}}}}}}}}});
  ASSERT_TRUE(sammler_.warte<events::Message>(anzahl + 1));
  ASSERT_TRUE(sammler_.warte<events::HistorySync>());
  EXPECT_GE(sammler_.faeden(), 2u) << "events are delivered on one thread only";

  std::map<std::string, events::Message> nachId;
  for (auto& m : sammler_.alle<events::Message>()) nachId[m.info.id] = m;
  ASSERT_EQ(nachId.size(), anzahl + 1u);
  const auto& n3 = nachId.at("N3");
  EXPECT_EQ(n3.info.chat.toString(), "1203@g.us");
  EXPECT_EQ(n3.info.sender.toString(), "4917022:2@s.whatsapp.net");
  EXPECT_FALSE(n3.info.isFromMe);
  EXPECT_EQ(n3.info.pushName, "Bea");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(n3.info.timestamp.time_since_epoch()).count(),
            1700000000126);
  EXPECT_TRUE(n3.isEdit);
  EXPECT_FALSE(nachId.at("N4").isEdit);
  ASSERT_TRUE(n3.message);
  EXPECT_EQ(n3.message->conversation(), "Hallo 3");
  EXPECT_TRUE(nachId.at("LEER").message == nullptr);

  auto verlauf = sammler_.alle<events::HistorySync>();
  ASSERT_TRUE(verlauf[0].data);
  ASSERT_EQ(verlauf[0].data->conversations_size(), 1);
  const auto& gespraech = verlauf[0].data->conversations(0);
  auto alt = k.parseWebMessage(jid(gespraech.id()), gespraech.messages(0).message());
  ASSERT_TRUE(alt) << alt.error().message;
  EXPECT_TRUE(alt->info.isFromMe);
  EXPECT_EQ(alt->info.sender.toString(), "4917011@s.whatsapp.net");
  EXPECT_EQ(alt->info.id, "ALT1");
  EXPECT_EQ(alt->message->conversation(), "früher");
}

// The service keeps an item until the handler kept it: false or an exception leaves it
// unacknowledged and it comes again; a repeat of an item still in the handler is not handed
// over twice; a kept item does not come again.
TEST_F(DienstTest, QuittiertNurWasDerHandlerBehaltenHat) {
  auto& k = verknuepft();
  auto versuche = std::make_shared<std::map<std::string, int>>();
  auto mu = std::make_shared<std::mutex>();
  k.setEventHandler([sammeln = sammler_.handler(), versuche, mu](const Event& e) {
    sammeln(e);
    const auto* m = std::get_if<events::Message>(&e);
    if (!m) return true;
    int n;
    {
      std::lock_guard lock(*mu);
      n = ++(*versuche)[m->info.id];
    }
    if (m->info.id == "NEIN") return n > 2;
    if (m->info.id == "WURF" && n == 1) throw std::runtime_error("kaputt");
    if (m->info.id == "LANG") std::this_thread::sleep_for(700ms);  // outlasts several retries
    return true;
  });
  dienst_->ok({{"befehl", "zustellung"}, {"wiederholung", 150}});
  for (const char* id : {"JA", "NEIN", "WURF", "LANG"}) {
    dienst_->ok({{"befehl", "nachricht"}, {"chat", "4917022@s.whatsapp.net"}, {"nachrichtId", id},
                 {"inhalt", {{"conversation", id}}}});
  }
  auto frist = std::chrono::steady_clock::now() + 20s;
  while (dienst_->ok({{"befehl", "zustellung"}}).at("ausstehend") != 0 && std::chrono::steady_clock::now() < frist) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(dienst_->ok({{"befehl", "zustellung"}}).at("ausstehend"), 0);
  std::this_thread::sleep_for(400ms);  // nothing acknowledged comes again
  std::lock_guard lock(*mu);
  EXPECT_EQ(*versuche, (std::map<std::string, int>{{"JA", 1}, {"NEIN", 3}, {"WURF", 2}, {"LANG", 1}}));
  EXPECT_TRUE(log_->enthaelt("event handler failed: kaputt"));
}

TEST_F(DienstTest, SendenWirdVomDienstVermerkt) {
  auto& k = verknuepft();
  auto vorher = std::chrono::system_clock::now();
  auto r = k.sendMessage(Context::withTimeout(5s), jid("4917022@s.whatsapp.net"), text("Guten Tag"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_GE(r->id.size(), 16u);
  EXPECT_TRUE(std::ranges::all_of(r->id, [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); })) << r->id;
  EXPECT_GE(r->timestamp, vorher - 1s);
  EXPECT_LE(r->timestamp, std::chrono::system_clock::now() + 1s);

  auto gesendet = dienst_->ok({{"befehl", "gesendet"}}).at("nachrichten");
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(gesendet[0].at("chat"), "4917022@s.whatsapp.net");
  EXPECT_EQ(gesendet[0].at("id"), r->id);
  EXPECT_EQ(gesendet[0].at("zeit").get<std::int64_t>(),
            std::chrono::duration_cast<std::chrono::milliseconds>(r->timestamp.time_since_epoch()).count());
  EXPECT_EQ(gesendet[0].at("inhalt").at("conversation"), "Guten Tag");

  // error paths: a refused send and a delayed one past the deadline
  dienst_->ok({{"befehl", "sendenFehler"}, {"fehler", "Empfänger unbekannt"}});
  auto abgelehnt = k.sendMessage(Context::withTimeout(5s), jid("4917022@s.whatsapp.net"), text("x"));
  ASSERT_FALSE(abgelehnt);
  EXPECT_EQ(abgelehnt.error().message, "Empfänger unbekannt");
  dienst_->ok({{"befehl", "sendenFehler"}, {"verzoegerung", 500}});
  auto spaet = k.sendMessage(Context::withTimeout(100ms), jid("4917022@s.whatsapp.net"), text("y"));
  ASSERT_FALSE(spaet);
  EXPECT_EQ(spaet.error().message, "context deadline exceeded");
  EXPECT_TRUE(k.sendMessage(Context::withTimeout(5s), jid("4917022@s.whatsapp.net"), text("z")));
}

TEST_F(DienstTest, VerbindetNachTrennenNeuUndHoltVerpasstes) {
  auto& k = verknuepft();
  dienst_->ok({{"befehl", "trennen"}, {"sperrzeit", 400}});
  ASSERT_TRUE(sammler_.warte<events::Disconnected>());
  EXPECT_TRUE(log_->enthaelt("connection to the service lost"));
  // Queued by the service while the device is away.
  dienst_->ok({{"befehl", "nachricht"}, {"chat", "4917022@s.whatsapp.net"}, {"absender", "4917022@s.whatsapp.net"},
               {"nachrichtId", "WAEHRENDDESSEN"}, {"zeit", 1700000000000}, {"inhalt", {{"conversation", "da?"}}}});
  ASSERT_TRUE(sammler_.warte<events::Connected>(2));
  EXPECT_TRUE(k.isLoggedIn());
  ASSERT_TRUE(sammler_.warte<events::Message>());
  EXPECT_EQ(sammler_.alle<events::Message>()[0].info.id, "WAEHRENDDESSEN");
  EXPECT_EQ(dienst_->ok({{"befehl", "zustand"}}).at("verbunden"), true);
}

TEST_F(DienstTest, AbmeldenEntkoppeltDasGeraet) {
  auto& k = verknuepft();
  dienst_->ok({{"befehl", "abmeldenFehler"}, {"fehler", "nicht jetzt"}});
  auto fehler = k.logout(Context::withTimeout(5s));
  ASSERT_FALSE(fehler);
  EXPECT_EQ(fehler.error().message, "nicht jetzt");
  EXPECT_TRUE(geraet_->id());
  EXPECT_TRUE(k.isLoggedIn());

  ASSERT_TRUE(k.logout(Context::withTimeout(5s)));
  EXPECT_FALSE(geraet_->id());
  EXPECT_FALSE(k.isConnected());
  auto zustand = dienst_->ok({{"befehl", "zustand"}});
  EXPECT_EQ(zustand.at("angemeldet"), false);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(k.isConnected()) << "reconnected after logout";
  EXPECT_EQ(sammler_.anzahl<events::Disconnected>(), 0u);
  // The store forgot the device for good.
  klient_.reset();
  ASSERT_TRUE(container_->close());
  oeffneSpeicher();
  EXPECT_FALSE(geraet_->id());
}

TEST_F(DienstTest, GruppenInformation) {
  auto& k = verknuepft();
  dienst_->ok({{"befehl", "gruppe"}, {"jid", "1203@g.us"}, {"betreff", "Familie"}});
  dienst_->ok({{"befehl", "gruppe"}, {"jid", "1204@g.us"}, {"betreff", "Spät"}, {"verzoegerung", 500}});
  dienst_->ok({{"befehl", "gruppe"}, {"jid", "1205@g.us"}, {"fehler", "item-not-found"}});
  auto info = k.getGroupInfo(Context::withTimeout(5s), jid("1203@g.us"));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->name, "Familie");
  EXPECT_EQ(info->jid.toString(), "1203@g.us");

  auto spaet = k.getGroupInfo(Context::withTimeout(100ms), jid("1204@g.us"));
  ASSERT_FALSE(spaet);
  EXPECT_EQ(spaet.error().message, "context deadline exceeded");
  auto geduldig = k.getGroupInfo(Context::withTimeout(5s), jid("1204@g.us"));
  ASSERT_TRUE(geduldig) << geduldig.error().message;
  EXPECT_EQ(geduldig->name, "Spät");

  auto kaputt = k.getGroupInfo(Context::withTimeout(5s), jid("1205@g.us"));
  ASSERT_FALSE(kaputt);
  EXPECT_EQ(kaputt.error().message, "item-not-found");
  EXPECT_FALSE(k.getGroupInfo(Context::withTimeout(5s), jid("9999@g.us")));
}

TEST_F(DienstTest, AudioHerunterladen) {
  auto& k = verknuepft();
  std::string ton(50000, '\0');
  for (std::size_t i = 0; i < ton.size(); ++i) ton[i] = static_cast<char>(i * 7 + i / 13);
  auto audioAus = [&](bool kaputt, std::optional<bool> ptt) {
    Json anfrage = {{"befehl", "audio"}, {"daten", base64(ton)}, {"mimetype", "audio/ogg; codecs=opus"},
                    {"sekunden", 3}, {"kaputt", kaputt}};
    if (ptt) anfrage["ptt"] = *ptt;
    auto antwort = dienst_->ok(anfrage).at("audioMessage");
    proto::AudioMessage audio;
    auto status = google::protobuf::util::JsonStringToMessage(antwort.dump(), &audio);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return audio;
  };

  auto audio = audioAus(false, true);
  EXPECT_TRUE(audio.ptt());
  EXPECT_EQ(audio.seconds(), 3u);
  EXPECT_EQ(audio.filelength(), ton.size());
  EXPECT_EQ(audio.filesha256(), sha256(ton));
  auto geladen = k.download(Context::withTimeout(5s), audio);
  ASSERT_TRUE(geladen) << geladen.error().message;
  EXPECT_EQ(*geladen, ton);
  EXPECT_FALSE(audioAus(false, std::nullopt).has_ptt());

  // error paths
  auto fehlt = audio;
  fehlt.set_url(fmt::format("http://127.0.0.1:{}/m/gibtesnicht", dienst_->medienPort()));
  auto kein = k.download(Context::withTimeout(5s), fehlt);
  ASSERT_FALSE(kein);
  EXPECT_NE(kein.error().message.find("404"), std::string::npos) << kein.error().message;

  auto verdorben = k.download(Context::withTimeout(5s), audioAus(true, false));
  ASSERT_FALSE(verdorben);
  EXPECT_NE(verdorben.error().message.find("mismatch"), std::string::npos) << verdorben.error().message;

  auto falscherSchluessel = audio;
  falscherSchluessel.set_mediakey(std::string(32, 'k'));
  EXPECT_EQ(k.download(Context::withTimeout(5s), falscherSchluessel).error().message, "media MAC mismatch");

  EXPECT_EQ(k.download(Context::withTimeout(-1ms), audio).error().message, "context deadline exceeded");
  // Download needs no connection to the service.
  k.disconnect();
  EXPECT_TRUE(k.download(Context::withTimeout(5s), audio));
}

// Each event of the control contract, on a linked and connected device.
TEST_F(DienstTest, EreignisseDesDienstes) {
  auto& k = verknuepft();
  dienst_->ok({{"befehl", "pushName"}, {"name", "Ada Lovelace"}});
  ASSERT_TRUE(sammler_.warte<events::PushNameSetting>());
  EXPECT_EQ(sammler_.alle<events::PushNameSetting>()[0].name, "Ada Lovelace");
  EXPECT_EQ(geraet_->pushName(), "Ada Lovelace");

  dienst_->ok({{"befehl", "kontakt"}, {"jid", "4917033@s.whatsapp.net"}, {"vollerName", "Cem"}});
  dienst_->ok({{"befehl", "lid"}, {"lid", "666@lid"}, {"pn", "4917033@s.whatsapp.net"}});
  EXPECT_TRUE(test::bis([&] { return geraet_->contacts()->getContact(jid("4917033@s.whatsapp.net"))->found; }));
  EXPECT_TRUE(test::bis([&] { return !geraet_->lids()->getPNForLID(jid("666@lid"))->isEmpty(); }));

  dienst_->ok({{"befehl", "sperre"}, {"code", 101}, {"dauer", 3600000}});
  ASSERT_TRUE(sammler_.warte<events::TemporaryBan>());
  auto ban = sammler_.alle<events::TemporaryBan>()[0];
  EXPECT_EQ(ban.code, 101);
  EXPECT_EQ(ban.expire, 3600000ms);
  EXPECT_NE(ban.toString().find("1h0m0s"), std::string::npos) << ban.toString();
  EXPECT_TRUE(test::bis([&] { return !k.isConnected(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(k.isConnected()) << "reconnected after a ban";
  EXPECT_EQ(sammler_.anzahl<events::Disconnected>(), 0u);

  struct Fall {
    const char* befehl;
    std::function<bool()> geliefert;
  };
  const Fall faelle[] = {
      {"ersetzt", [&] { return sammler_.warte<events::StreamReplaced>(); }},
      {"veraltet", [&] { return sammler_.warte<events::ClientOutdated>(); }},
  };
  for (const auto& f : faelle) {
    ASSERT_TRUE(k.connect());
    dienst_->ok({{"befehl", f.befehl}});
    EXPECT_TRUE(f.geliefert()) << f.befehl;
    EXPECT_TRUE(test::bis([&] { return !k.isConnected(); })) << f.befehl;
    EXPECT_TRUE(geraet_->id()) << f.befehl;
  }

  // The phone removes the device.
  ASSERT_TRUE(k.connect());
  dienst_->ok({{"befehl", "abmelden"}});
  ASSERT_TRUE(sammler_.warte<events::LoggedOut>());
  auto aus = sammler_.alle<events::LoggedOut>()[0];
  EXPECT_FALSE(aus.onConnect);
  EXPECT_FALSE(geraet_->id());
  EXPECT_TRUE(test::bis([&] { return !k.isConnected(); }));
  EXPECT_EQ(sammler_.anzahl<events::Disconnected>(), 0u);
}

// Refusals when connecting: the reason code as event, and for 401 and 402 the logout and ban.
TEST_F(DienstTest, AbgelehnteVerbindungen) {
  struct Fall {
    int code;
    bool geloescht;
  };
  verknuepft();
  std::size_t runde = 0;
  for (auto [code, geloescht] : {Fall{409, false}, Fall{402, false}, Fall{401, true}}) {
    SCOPED_TRACE(code);
    ++runde;
    klient_->disconnect();
    // The refusal must reach the next attempt, not the connection that is just closing.
    ASSERT_TRUE(test::bis([&] { return dienst_->ok({{"befehl", "zustand"}}).at("verbunden") == false; }));
    dienst_->ok({{"befehl", "abgelehnt"}, {"code", code}});
    auto r = klient_->connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, fmt::format("connection refused by service: {}", code));
    ASSERT_TRUE(sammler_.warte<events::ConnectFailure>(runde));
    EXPECT_EQ(sammler_.alle<events::ConnectFailure>().back().reason, code);
    EXPECT_EQ(!geraet_->id(), geloescht);
    if (code == 402) {
      ASSERT_TRUE(sammler_.warte<events::TemporaryBan>());
      EXPECT_EQ(sammler_.alle<events::TemporaryBan>()[0].code, 402);
    }
    if (code == 401) {
      ASSERT_TRUE(sammler_.warte<events::LoggedOut>());
      EXPECT_TRUE(sammler_.alle<events::LoggedOut>()[0].onConnect);
      EXPECT_EQ(sammler_.alle<events::LoggedOut>()[0].reason, 401);
    }
  }
}

// The phone removed the device while it was away: the next connect learns it.
TEST_F(DienstTest, AmHandyEntferntWaehrendGetrennt) {
  auto& k = verknuepft();
  k.disconnect();
  ASSERT_TRUE(test::bis([&] { return dienst_->ok({{"befehl", "zustand"}}).at("verbunden") == false; }));
  dienst_->ok({{"befehl", "abmelden"}});
  auto r = k.connect();
  ASSERT_FALSE(r);
  ASSERT_TRUE(sammler_.warte<events::LoggedOut>());
  EXPECT_TRUE(sammler_.alle<events::LoggedOut>()[0].onConnect);
  EXPECT_FALSE(geraet_->id());
  EXPECT_FALSE(k.isConnected());
}

TEST_F(DienstTest, QrEreignisSchliesstKanal) {
  struct Fall {
    Json befehl;
    const char* name;
    std::optional<std::string> fehler;
  };
  const Fall faelle[] = {
      {{{"befehl", "qrEreignis"}, {"name", "err-unexpected-state"}}, "err-unexpected-state", std::nullopt},
      {{{"befehl", "qrEreignis"}, {"name", "error"}, {"fehler", "Telefon offline"}}, "error", "Telefon offline"},
  };
  for (const auto& f : faelle) {
    auto& k = neuerKlient();
    auto qr = k.getQRChannel(Context::background());
    ASSERT_TRUE(qr);
    ASSERT_TRUE(k.connect());
    EXPECT_FALSE(k.getQRChannel(Context::background())) << "second channel while connected";
    ASSERT_EQ((*qr)->next()->event, "code");
    dienst_->ok(f.befehl);
    std::optional<QrItem> letzter;
    while (auto p = (*qr)->next()) letzter = p;
    ASSERT_TRUE(letzter);
    EXPECT_EQ(letzter->event, f.name);
    EXPECT_EQ(letzter->error.has_value(), f.fehler.has_value());
    if (f.fehler && letzter->error) {
      EXPECT_EQ(letzter->error->message, *f.fehler);
    }
    EXPECT_TRUE(test::bis([&] { return !k.isConnected(); }));
  }
}

}  // namespace
}  // namespace wa
